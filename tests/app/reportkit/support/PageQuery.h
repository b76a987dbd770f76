// Finds things on laid-out pages the way a reader of the printout would:
// by the text, then asks where it landed and in which font.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "QStringPrinter.h"
#include "app/reportkit/PageModel.h"

namespace belvane::testing {

// A text command and the page (from 1) it is on.
struct TFoundText {
  int Page = 0;
  const TTextCommand* Command = nullptr;

  const TRectU& Box() const { return Command->Box; }
  const TFontStyle& Font() const { return Command->Font; }
};

class TPageQuery {
 public:
  // The pages must outlive the query.
  explicit TPageQuery(const TReportPages& pages) : FPages(pages) {}

  int PageCount() const { return static_cast<int>(FPages.Pages.size()); }

  // Every text command whose text is exactly Text, in page and list order.
  std::vector<TFoundText> FindAll(const QString& text) const;
  // The first of them, or none.
  std::optional<TFoundText> Find(const QString& text) const;
  // Every text command whose text contains Part.
  std::vector<TFoundText> FindContaining(const QString& part) const;
  // The pages (from 1) a text is on, each once.
  std::vector<int> PagesOf(const QString& text) const;

  // The texts of Page (from 1) in list order.
  std::vector<QString> Texts(int page) const;

  // The commands of one kind on Page (from 1), in list order.
  template <class TCommand>
  std::vector<const TCommand*> Commands(int page) const {
    std::vector<const TCommand*> found;
    for (const TPageCommand& command : PageAt(page).Commands)
      if (const auto* typed = std::get_if<TCommand>(&command)) found.push_back(typed);
    return found;
  }

 private:
  // Raises std::out_of_range for a page the report does not have.
  const TPage& PageAt(int page) const;

  const TReportPages& FPages;
};

}  // namespace belvane::testing
