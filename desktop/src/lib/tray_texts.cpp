/*
 * Holds the tray and settings texts in five languages and picks one table for the user. Only the
 * first name that is valid UTF-8 counts: its first two bytes, lower-cased, are compared with the
 * known codes, and anything else gives English.
 */
#include "src/lib/tray_texts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kestrane {
namespace {

// The strings fill TrayTexts by position, and all have the same type, so reordering its fields
// would silently mix up the tables.
const TrayTexts kEnglish{"Open Kestrane",     "Reload",        "Settings…",
                         "Kestrane Settings", "Quit Kestrane", "Restart to update to"};
const TrayTexts kFrench{"Ouvrir Kestrane",      "Recharger",        "Réglages…",
                        "Réglages de Kestrane", "Quitter Kestrane", "Redémarrer et passer à"};
const TrayTexts kGerman{"Kestrane öffnen",  "Neu laden",
                        "Einstellungen…",   "Kestrane-Einstellungen",
                        "Kestrane beenden", "Neu starten und aktualisieren auf"};
const TrayTexts kSpanish{"Abrir Kestrane",      "Recargar",          "Ajustes…",
                         "Ajustes de Kestrane", "Salir de Kestrane", "Reiniciar y actualizar a"};
const TrayTexts kPortuguese{"Abrir Kestrane",   "Recarregar",
                            "Configurações…",   "Configurações do Kestrane",
                            "Sair do Kestrane", "Reiniciar e atualizar para"};

bool is_valid_utf8(const std::string& text) {
  const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(text);
  std::string round_trip;
  decoded.toUTF8String(round_trip);
  return round_trip == text;  // invalid sequences come back as U+FFFD
}

bool starts_character(unsigned char byte) {
  return (byte & 0xC0) != 0x80;
}

}  // namespace

TrayTexts tray_texts_for(const std::vector<std::string>& preferred_languages) {
  const std::string* first = nullptr;
  // Later names are not tried when the first valid one has no table: "ja" followed by "fr-FR"
  // gives English.
  for (const auto& name : preferred_languages) {
    if (is_valid_utf8(name)) {
      first = &name;
      break;
    }
  }
  if (!first)
    return kEnglish;

  std::string lower;
  icu::UnicodeString::fromUTF8(*first).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  // The two-byte cut below must not split a character: "é" is C3 A9, and A9 is a continuation
  // byte, so a name starting with it gets English.
  if (lower.size() < 2 || !starts_character(static_cast<unsigned char>(lower[1])))
    return kEnglish;

  const std::string prefix = lower.substr(0, 2);
  if (prefix == "pt")
    return kPortuguese;
  if (prefix == "es")
    return kSpanish;
  if (prefix == "de")
    return kGerman;
  if (prefix == "fr")
    return kFrench;
  return kEnglish;
}

}  // namespace kestrane
