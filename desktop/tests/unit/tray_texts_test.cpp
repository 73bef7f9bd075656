/*
 * Checks how a list of preferred language names is turned into the tray's labels, first over many
 * spellings and then entry by entry for single languages. The first name that is valid text
 * decides: if it has no table the labels are English, even when a later name has one.
 */
#include "src/lib/tray_texts.h"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(TrayTextsTest, FirstPreferredLanguageChoosesTheTable) {
  struct Case {
    std::vector<std::string> languages;
    const char* open;
  };
  // Region, case and encoding do not matter: fr-CA, FR-fr and fr_CA.UTF-8 all give the French
  // label.
  const Case cases[] = {
      {{"fr-CA"}, "Ouvrir Kestrane"},
      {{"pt-BR"}, "Abrir Kestrane"},
      {{"es-419"}, "Abrir Kestrane"},
      {{"de-CH"}, "Kestrane öffnen"},
      {{"FR-fr"}, "Ouvrir Kestrane"},
      {{"fr_CA.UTF-8", "fr_CA", "fr", "C"}, "Ouvrir Kestrane"},
      {{"it-IT"}, "Open Kestrane"},
      {{"zh-Hans-CN"}, "Open Kestrane"},
      {{"it-IT", "fr-FR"}, "Open Kestrane"},
      {{}, "Open Kestrane"},
      {{"C"}, "Open Kestrane"},
      {{""}, "Open Kestrane"},
      {{"\xff\xfe", "de-DE"}, "Kestrane öffnen"},  // names that are not valid text are skipped
      {{"\xc3\x89s"}, "Open Kestrane"},            // "És": its second byte starts no character
  };
  for (const auto& c : cases) {
    // An empty list has no front(), so its row gets a name of its own in the failure message.
    EXPECT_EQ(tray_texts_for(c.languages).open, c.open)
        << (c.languages.empty() ? "(none)" : c.languages.front());
  }
}

TEST(TrayTextsTest, EveryEntryOfOneLanguage) {
  const TrayTexts pt = tray_texts_for({"pt-PT"});
  EXPECT_EQ(pt.reload, "Recarregar");
  EXPECT_EQ(pt.settings, "Configurações…");
  EXPECT_EQ(pt.settings_title, "Configurações do Kestrane");
  EXPECT_EQ(pt.quit, "Sair do Kestrane");
  EXPECT_EQ(pt.update_prefix, "Reiniciar e atualizar para");
  EXPECT_EQ(tray_texts_for({"en"}).settings, "Settings\u2026");
  EXPECT_EQ(tray_texts_for({"de"}).settings_title, "Kestrane-Einstellungen");
}

}  // namespace
}  // namespace kestrane
