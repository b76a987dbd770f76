// The kinds of band a report is made of. The kind decides where the layout
// places a band instance; exporters read it back from the text commands to
// tell a column title from a data row.
#pragma once

namespace belvane {

enum class TBandKind {
  Title,        // first page only, before everything else
  PageHeader,   // top of every page (or every page but the first)
  Detail,       // once per row of the master dataset
  SubDetail,    // once per row of a detail dataset
  GroupHeader,  // before the rows of a detail dataset that has rows
  GroupFooter,  // after them
  Child,        // follows its parent band, wherever that lands
  Summary,      // after the last row
  PageFooter    // bottom of every page (or every page but the first)
};

}  // namespace belvane
