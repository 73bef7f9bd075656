"""The texts module and the setup page's script, run in the web engine the app ships, in the
user's language: kestrane-desktop-test-pages serves the app's pages with a test page beside them
that drives them and reports every check to the stand-in server."""

import contextlib
import json
import os
import unittest
from unittest import mock

from harness import Session, StandinServer

TEST_PAGE = "kestrane://kestrane.invalid/page_scripts_test.html"
REPORT_TIMEOUT_SECONDS = 30
# The dashboard sends the panel to the test page once; the page then reports back.
DASHBOARD = f"<!doctype html><script>location.replace('{TEST_PAGE}')</script>"


class PageScriptsTest(unittest.TestCase):
    def run_page_tests(self, lang):
        with contextlib.ExitStack() as stack:
            stack.enter_context(mock.patch.dict(
                os.environ, {"KESTRANE_BINARY": os.environ["KESTRANE_TEST_PAGES_BINARY"]}))
            session = stack.enter_context(Session(f"{self.id()}-{lang}", lang=lang))
            server = stack.enter_context(StandinServer(dashboard_html=DASHBOARD))
            session.settings.write({"server": server.url})
            session.start_app()
            report = server.wait_for_request("/report", REPORT_TIMEOUT_SECONDS)
            # The failure page's Retry loads the dashboard of the server it was given.
            server.wait_for_request("/retried/kestrane?app=1", REPORT_TIMEOUT_SECONDS)
        body = json.loads(report.body)
        failed = [result for result in body["results"] if not result["ok"]]
        self.assertFalse(failed, json.dumps(failed, ensure_ascii=False, indent=1))
        return body

    def test_each_language_and_its_fallback(self):
        # locale, page language, setup title, Connect, first settings heading, Check for updates,
        # the failure page's Retry.
        cases = (
            ("en_US.UTF-8", "en", "Connect to Home Assistant", "Connect", "Window",
             "Check for updates", "Retry"),
            ("pt_BR.UTF-8", "pt", "Conecte ao Home Assistant", "Conectar", "Janela",
             "Procurar atualizações", "Tentar de novo"),
            ("es_ES.UTF-8", "es", "Conecta con Home Assistant", "Conectar", "Ventana",
             "Buscar actualizaciones", "Reintentar"),
            ("de_DE.UTF-8", "de", "Mit Home Assistant verbinden", "Verbinden", "Fenster",
             "Nach Updates suchen", "Erneut versuchen"),
            ("de_AT.UTF-8", "de", "Mit Home Assistant verbinden", "Verbinden", "Fenster",
             "Nach Updates suchen", "Erneut versuchen"),
            ("fr_FR.UTF-8", "fr", "Se connecter à Home Assistant", "Se connecter", "Fenêtre",
             "Rechercher des mises à jour", "Réessayer"),
            ("fr_CA.UTF-8", "fr", "Se connecter à Home Assistant", "Se connecter", "Fenêtre",
             "Rechercher des mises à jour", "Réessayer"),
            # No table of its own: English texts under the language the system asked for.
            ("it_IT.UTF-8", "it", "Connect to Home Assistant", "Connect", "Window",
             "Check for updates", "Retry"),
        )
        for lang, language, title, connect, window, update, retry in cases:
            with self.subTest(lang):
                body = self.run_page_tests(lang)
                self.assertEqual(body["language"][:2].lower(), language)
                checks = {result["name"]: result for result in body["results"]}
                self.assertEqual(checks["connect in the page language"]["actual"], connect)
                self.assertEqual(checks["retry in the page language"]["actual"], retry)
                self.assertEqual(body["shown"], {
                    "setup": {"lang": language, "title": title, "connect": connect},
                    "settings": {"lang": language, "window": window, "update": update},
                })

if __name__ == "__main__":
    unittest.main()
