// The engine's locales: the list a table's locale is chosen from, each
// locale's character order table, and its number, date and time format
// settings, with the means to switch the process-wide format settings to a
// table's locale and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/FormatSettings.h"
#include "engine/base/LocaleText.h"

namespace tarn {

// A locale's format settings: the same fields as the process-wide settings.
using TLocaleSettings = TFormatSettings;

using TLocaleSortTable = std::array<std::uint8_t, 256>;

// The German phone-book order: German (Germany) with sort order 1.
constexpr TLocaleId GermanPhoneBookLocaleId = 0x10407;

class TDataLocale {
 public:
  TDataLocale(TLocaleId id, std::string name, std::string abbreviation);
  TDataLocale(const TDataLocale&) = delete;
  TDataLocale& operator=(const TDataLocale&) = delete;

  TLocaleId GetId() const { return Id; }
  const std::string& GetName() const { return Name; }
  const std::string& GetAbbreviation() const { return Abbreviation; }

  // Characters 0-30 in place, then 31-255 in the locale's order (locale 0:
  // in byte order); built on first use.
  const TLocaleSortTable& GetSortTable() const;

 private:
  TLocaleId Id;
  std::string Name;
  std::string Abbreviation;
  mutable std::once_flag TableBuilt;
  mutable TLocaleSortTable SortTable{};
};

class TDataLocales {
 public:
  TDataLocales() = default;
  TDataLocales(const TDataLocales&) = delete;
  TDataLocales& operator=(const TDataLocales&) = delete;

  // Fills the list: "ANSI Standard" (id 0) first, then every ICU locale that
  // has a Windows locale id, by English name, with "German (German Phone
  // Book)" beside German (Germany).
  void LoadLocales();
  void ClearLocales();

  std::size_t GetLocaleCount() const { return Locales.size(); }
  const TDataLocale& GetLocale(std::size_t index) const { return *Locales.at(index); }

  // 0 is always valid; any other id when the locale is available to compare
  // and case-map text.
  static bool IsValidLocaleId(TLocaleId id);
  bool IsValidLocaleName(const std::string& name) const;
  // The id of the first locale named so (ignoring case); 0 when none, so
  // callers check the name first.
  TLocaleId GetLocaleIdByName(const std::string& name) const;
  // The order table of the locale, or of locale 0 when the id is not listed.
  void GetLocaleSortTable(TLocaleId id, TLocaleSortTable& table) const;

  // Locale 0 has fixed settings; any other locale's come from ICU, with a
  // default for whatever is missing or cannot be held in the locale's code
  // page.
  static void GetLocaleSettings(TLocaleId id, TLocaleSettings& settings);
  // Copy the process-wide format settings out and back in. Callers switching
  // them hold the engine's general lock for the whole switch.
  static void SaveFormatSettings(TLocaleSettings& settings);
  static void ApplyFormatSettings(const TLocaleSettings& settings);

 private:
  std::vector<std::unique_ptr<TDataLocale>> Locales;
};

}  // namespace tarn
