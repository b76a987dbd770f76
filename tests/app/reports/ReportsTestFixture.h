// What the report commands' tests share: a program context on a home
// folder of the test's own, answered by scripted prompts, and the preview
// window that is open now.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "PageFixtures.h"
#include "app/reportkit/frmPreview.h"
#include "app/shell/AppContext.h"
#include "app/support/AppEnvironment.h"
#include "app/support/ManualClock.h"
#include "app/support/PreviewWatch.h"
#include "app/support/ScriptedPrompts.h"

namespace belvane::testing {

class ReportsTest : public ::testing::Test {
 protected:
  ~ReportsTest() override { Prompts.VerifyDone(); }

  // The three fixture pages: the two Letter pages and "Page three".
  TReportPages ThreePages() const {
    TReportPages pages = TwoLetterPages(Measure);
    TPage third{kLetterWidth, kLetterHeight, {}};
    third.Add(PlaceText(Measure, "Page three", {}, {3600, 3600}, {8, 0, TBandKind::Detail}));
    pages.Pages.push_back(std::move(third));
    return pages;
  }

  std::string Home() const { return Environment.Home().string() + "/"; }

  TTextMeasure Measure;
  TAppEnvironment Environment;
  TScriptedPrompts Prompts;
  TManualClock Clock;
  TAppContext Context{TProgramFolders{Home(), Home() + "belvane.ini", Home() + "data/"}, Prompts, Clock};
};

}  // namespace belvane::testing
