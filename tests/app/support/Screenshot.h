// Saves a window's picture as a PNG for a person to compare with how the
// window should look. The pictures go to $BELVANE_TEST_TMP/screenshots/ when
// the test runs under CTest (kept after the run), else to Fallback.
#pragma once

#include <stdlib.h>

#include <QImage>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <string>

namespace belvane::testing {

// Shows Window, grabs it and writes <Name>.png; answers the file written.
inline std::filesystem::path SaveScreenshot(QWidget& window, const std::string& name,
                                            const std::filesystem::path& fallback) {
  const char* root = getenv("BELVANE_TEST_TMP");
  const std::filesystem::path folder =
      root != nullptr && *root != '\0' ? std::filesystem::path(root) / "screenshots" : fallback;
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  window.show();
  if (!window.grab().save(QString::fromStdString(file.string()), "PNG")) return {};
  return file;
}

}  // namespace belvane::testing
