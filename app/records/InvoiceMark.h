// The mark an invoice window leaves beside the data while lines are posted
// for an invoice it has not stored since: the window stores the invoice's
// total, payments and balance only as it closes, so a run that ends before
// that (killed, crashed, the power gone) leaves items and payments the
// stored totals do not count, and for a new invoice, lines naming an
// invoice that was never stored. The next start finds the marks such runs
// left and stores those invoices again (LeftInvoices.h).
//
// One file per marked invoice in the data folder, "belvane-invoice-<id>.mark"
// (the identifier's letters and digits, "_" for any other character; "-<n>"
// before ".mark" when the name is taken, by another copy of the program
// marking the same invoice), written before each line is posted and removed when the
// invoice is stored. The run that marks keeps the file open exclusively
// (the engine's share mode, a lock the system drops with the process) for
// as long as its window lives, which is how a start tells a dead run's
// mark from one a copy running now still holds.
//
// Layout, little-endian, 64 bytes:
//
//   0   8   "BelvMark"
//   8   2   format version (1)
//   10  8   InvoiceID, then CustomerID (8 bytes each, NUL-padded)
//   26  1   the typed fields holding a value: 1 number, 2 date, 4 tax
//           rate, 8 "Tax Includes Discounts"
//   27  1   "Tax Includes Discounts" (0 or 1)
//   28  4   InvoiceNo
//   32  8   InvoiceDate (days since 1899-12-30), IEEE double
//   40  8   InvoiceTax, IEEE double
//   48  16  the MD5 digest of bytes 0 to 47
//
// An empty file marks nothing: a run that stored its invoice empties the
// mark before it lets go of it, and a file is empty between its making and
// its first write. A start removes an empty mark it can hold; a maker that
// finds its new file removed under it before it held it makes another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/records/InvoiceFields.h"

namespace belvane {

// The file's bytes for Fields. Raises the engine's error 12036 for an
// identifier longer than 8 characters.
std::vector<std::uint8_t> EncodeInvoiceMark(const TInvoiceFields& fields);
// The fields of a mark's bytes; nothing for bytes that are not a mark
// (the size, signature, version, flags and digest are checked).
std::optional<TInvoiceFields> DecodeInvoiceMark(const std::vector<std::uint8_t>& bytes);

// A mark file this run holds open exclusively. Failures of file calls
// raise the engine's error for them, naming the file.
class THeldMark {
 public:
  THeldMark() = default;
  // Lets go of the file, leaving it as it is.
  ~THeldMark();
  THeldMark(THeldMark&& other) noexcept;
  THeldMark& operator=(THeldMark&& other) noexcept;
  THeldMark(const THeldMark&) = delete;
  THeldMark& operator=(const THeldMark&) = delete;

  // Makes a new mark for InvoiceId in DataDir (ending with "/") and holds
  // it.
  static THeldMark Create(const std::string& dataDir, const std::string& invoiceId);
  // Holds the existing mark Path; nothing while another open (a copy of
  // the program running now) holds it, or when it is gone.
  static std::optional<THeldMark> TakeLeft(const std::string& path);

  const std::string& Path() const { return FPath; }
  bool Held() const { return FHandle >= 0; }
  // The file's bytes (at most a little more than a mark's size).
  std::vector<std::uint8_t> Read() const;
  // Writes Bytes over the file's whole content and flushes it to disk.
  void Write(const std::vector<std::uint8_t>& bytes) const;
  // Empties the file, lets go of it and removes it. A removal refused
  // because another start holds the emptied file just then is left to it.
  void Remove();

 private:
  THeldMark(std::string path, int handle) : FPath(std::move(path)), FHandle(handle) {}
  void Release();

  std::string FPath;
  int FHandle = -1;
};

// The invoice window's mark of its invoice: made at the first Write and
// held while the window lives.
class TInvoiceMark {
 public:
  explicit TInvoiceMark(std::string dataDir) : FDataDir(std::move(dataDir)) {}

  // Marks the invoice with Fields, flushed to disk before it returns:
  // written before a line is posted, so no posted line goes unmarked.
  void Write(const TInvoiceFields& fields);
  // The invoice is stored: its mark goes.
  void Clear();
  // Whether the invoice is marked now.
  bool Marked() const { return FFile.Held(); }

 private:
  std::string FDataDir;
  THeldMark FFile;
};

// The marks in DataDir that no running copy holds and that mark an
// invoice, each held now, in name order, with the fields they mark.
struct TLeftMark {
  THeldMark File;
  TInvoiceFields Fields;
};
// Empty marks found are removed; a file of the marks' name whose bytes are
// no mark (not one of ours, or damaged) is left alone.
std::vector<TLeftMark> TakeLeftMarks(const std::string& dataDir);

}  // namespace belvane
