/*
 * Walks the drawing commands of a report's pages and hands back pointers into them instead of
 * copies, so a result is good only while the pages stay unchanged. Both text searches share one
 * scan and differ just in the predicate they give it.
 */
#include "PageQuery.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace belvane::testing {
namespace {

template <class TMatch>
std::vector<TFoundText> Collect(const TReportPages& pages, TMatch match) {
  std::vector<TFoundText> found;
  // The index counts from 0 and printed pages from 1, so a hit in Pages[0] is reported on page 1.
  for (std::size_t i = 0; i < pages.Pages.size(); ++i)
    for (const TPageCommand& command : pages.Pages[i].Commands)
      if (const auto* text = std::get_if<TTextCommand>(&command); text && match(text->Text))
        found.push_back({static_cast<int>(i) + 1, text});
  return found;
}

}  // namespace

std::vector<TFoundText> TPageQuery::FindAll(const QString& text) const {
  return Collect(FPages, [&](const QString& candidate) { return candidate == text; });
}

std::optional<TFoundText> TPageQuery::Find(const QString& text) const {
  auto all = FindAll(text);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<TFoundText> TPageQuery::FindContaining(const QString& part) const {
  return Collect(FPages, [&](const QString& candidate) { return candidate.contains(part); });
}

std::vector<int> TPageQuery::PagesOf(const QString& text) const {
  std::vector<int> pages;
  // Comparing with the last page kept is enough because FindAll goes through the pages in
  // ascending order: hits on pages 1, 1 and 3 give {1, 3}.
  for (const TFoundText& found : FindAll(text))
    if (pages.empty() || pages.back() != found.Page) pages.push_back(found.Page);
  return pages;
}

std::vector<QString> TPageQuery::Texts(int page) const {
  std::vector<QString> texts;
  for (const TTextCommand* text : Commands<TTextCommand>(page)) texts.push_back(text->Text);
  return texts;
}

const TPage& TPageQuery::PageAt(int page) const {
  // Must come before the subtraction below: page 0 would otherwise index far outside the vector.
  if (page < 1 || page > PageCount())
    throw std::out_of_range("The report has no page " + std::to_string(page) + " (it has " +
                            std::to_string(PageCount()) + ")");
  return FPages.Pages[page - 1];
}

}  // namespace belvane::testing
