/*
 * Reads CSV text block by block through a small cursor (peek, advance, refill) and builds one map
 * per line. readRow drives a line: readField gathers bytes in cell_, convertField turns them into
 * pending_, endCell moves that value into row_ under column_, and endRow takes the finished row as
 * the header or fits it to expected_ before appendRow stores it. The methods share line_, column_,
 * row_ and the buffer pointers, so order matters: a cell ends before column_ moves on, and a row
 * ends before line_ does.
 */
#include "modeler/modules/CsvParser.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/UnicodeClasses.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

VModeler& modelerOf(const Reference& object) { return object.vclass()->modeler(); }

bool isWhiteSpace(char32_t c) noexcept {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return isWhiteSpaceCodePoint(c);
}

}  // namespace

CsvParser::CsvParser(VAbstractReader& source, const CsvOptions& options)
    : source_(&source),
      options_(options),
      core_(modelerOf(source).coreModule()),
      rows_(core_.newMap()),
      names_(core_.newMap()),
      row_(core_.newMap()),
      input_(getIoModule(modelerOf(source)).newBuffer()),
      symbols_(modelerOf(source).stringClass()) {
  // Equal pointers mean no unread data, so the first peek pulls a block. start comes last because
  // it already reads through the members set up above.
  pos_ = end_ = input_->start();
  start();
}

CsvParser::~CsvParser() {
  // The reader closes by its own rules when this was its last reference.
  pending_.set(Value::nil());
  source_.reset();
}

// ---- input ----

bool CsvParser::refill() {
  if (sourceEnded_) return false;
  char* start = input_->start();
  // Unread bytes, such as the first two of a three-byte character cut by the block's end, move to
  // the front so that the next block completes them. Pointers taken into the buffer earlier no
  // longer mark the same text.
  const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
  if (kept != 0 && pos_ != start) std::memmove(start, pos_, kept);
  pos_ = start;
  end_ = start + kept;
  input_->clear();
  input_->advance(kept);
  const std::int64_t n = source_->readInto(*input_);
  end_ = input_->position();
  if (n <= 0) {
    sourceEnded_ = true;
    return false;
  }
  return true;
}

char32_t CsvParser::peek() {
  for (;;) {
    if (pos_ < end_) {
      const auto length =
          static_cast<std::size_t>(utf8SequenceLength(static_cast<unsigned char>(*pos_)));
      const auto available = static_cast<std::size_t>(end_ - pos_);
      // A cut character waits for a refill; once the source has ended it is decoded from what is
      // there, or the loop would never finish.
      if (length <= available || sourceEnded_) {
        const char* cursor = pos_;
        const char32_t c = length == 1 ? static_cast<unsigned char>(*pos_) : decodeUtf8(cursor, end_);
        peekLength_ = length == 1 ? 1 : static_cast<std::size_t>(cursor - pos_);
        return c;
      }
    }
    // Empty, or a character cut by the end of the data: pull more.
    if (!refill() && pos_ == end_) {
      peekLength_ = 0;
      return kEnd;
    }
  }
}

void CsvParser::advance() noexcept {
  // Zeroing the length makes a second advance without a new peek move nothing, so appendCurrent
  // must run before advance.
  pos_ += peekLength_;
  peekLength_ = 0;
}

void CsvParser::appendCurrent() { cell_.append(pos_, peekLength_); }

void CsvParser::consumeLineEnd() {
  const char32_t c = peek();
  advance();
  // This peek can refill, so a CR ending one block and an LF starting the next still count as one
  // line end.
  if (c == U'\r' && peek() == U'\n') advance();
}

// ---- start ----

void CsvParser::start() {
  if (!options_.delimiterGiven()) {
    // Detection looks at the first block without consuming it: pos_ stays put and readRow parses
    // the same bytes later.
    refill();
    if (end_ != pos_) {
      options_.setDetectedDelimiter(
          CsvOptions::detectDelimiter(std::string_view(pos_, static_cast<std::size_t>(end_ - pos_))));
    }
  }
  if (!options_.decimalGiven() && options_.delimiterText().view() == ";") {
    options_.setDecimal(*modelerOf(*source_).intern(","));
  }
  // Validation waits until both separators are settled: a given decimal "," in a file detected as
  // ";" would otherwise clash with the default delimiter ",".
  options_.validate();
  while (options_.isSkippedLine(options_.headerRow())) {
    options_.setHeaderRow(static_cast<std::int64_t>(options_.headerRow()) + 1);
  }
  {
    VMap::Cursor cursor(options_.columnOptions());
    Value key;
    Value entry;
    const Value nameKey = Value::fromReference(&options_.nameKey());
    while (cursor.next(key, entry)) {
      // An entry for column 4 makes expected_ at least 5, whatever the text holds. Names set here
      // precede the header line, so endRow finds them present and keeps them.
      expected_ = std::max(expected_, key.asInt() + 1);
      const Value name = VMap::fromValue(entry)->get(nameKey);
      if (!name.isNil()) setColumnName(key.asInt(), name);
    }
  }
  while (line_ <= options_.headerRow() && !endOfInput_) readRow();
}

// ---- lines ----

void CsvParser::skipLine() {
  // Quotes have no meaning here: a line break inside a quoted field still ends the skipped line.
  for (;;) {
    const char32_t c = peek();
    if (c == kEnd) {
      endOfInput_ = true;
      return;
    }
    if (isLineEnd(c)) {
      consumeLineEnd();
      ++line_;
      return;
    }
    advance();
  }
}

void CsvParser::readRow() {
  for (;;) {
    if (options_.isSkippedLine(line_)) {
      skipLine();
      if (endOfInput_) return;
      continue;
    }
    const char32_t c = peek();
    if (c == kEnd) {
      endOfInput();
      return;
    }
    if (c == options_.delimiter()) {
      advance();
      lineHasText_ = true;
      endCell();
      ++column_;
      continue;
    }
    if (isLineEnd(c)) {
      consumeLineEnd();
      endCell();
      endLine();
      return;
    }
    // An unchanged line_ means the line goes on: in a,b the field a ends at its delimiter and the
    // loop comes back for b.
    const std::int64_t line = line_;
    readField();
    if (line_ != line || endOfInput_) return;
  }
}

void CsvParser::endLine() {
  endRow();
  ++line_;
  column_ = 0;
  lineHasText_ = false;
}

void CsvParser::readField() {
  cell_.clear();
  const char32_t delimiter = options_.delimiter();
  char32_t c = peek();
  while (c != kEnd && isWhiteSpace(c) && !isLineEnd(c) && c != delimiter) {
    appendCurrent();
    advance();
    lineHasText_ = true;
    c = peek();
  }
  const char32_t quote = options_.quote();
  if (c == quote) {
    cell_.clear();
    advance();
    lineHasText_ = true;
    const char32_t escape = options_.escape();
    for (;;) {
      // A run of ASCII bytes that are neither the quote nor the escape goes
      // to the cell at once.
      const char* run = pos_;
      while (run < end_ && static_cast<unsigned char>(*run) < 0x80 &&
             static_cast<unsigned char>(*run) != quote && static_cast<unsigned char>(*run) != escape) {
        ++run;
      }
      if (run != pos_) {
        cell_.append(pos_, static_cast<std::size_t>(run - pos_));
        pos_ = run;
        peekLength_ = 0;
      }
      c = peek();
      if (c == kEnd) {
        throw ModelerError("Unexpected end of input in CSV (line " +
                           std::to_string(line_ + 1) + ", col " +
                           std::to_string(column_ + 1) + ").");
      }
      // Tested before the quote because both are the double quote by default: in "a""b" the second
      // quote follows the first, so one is kept and the field goes on. Testing the quote first
      // would end the field after a.
      if (c == escape) {
        advance();
        if (peek() == quote) {
          appendCurrent();
          advance();
          continue;
        }
        break;
      }
      if (c == quote) {
        advance();
        break;
      }
      appendCurrent();
      advance();
    }
    // The cell stays open here; readRow ends it at the delimiter, line end or end of input that
    // follows.
    convertField(true);
    return;
  }

  bool consumed = false;
  while (c != kEnd && c != delimiter && !isLineEnd(c)) {
    if (c > 31) appendCurrent();
    advance();
    consumed = true;
    // A run of printable ASCII bytes other than the delimiter goes to the
    // cell at once (CR and LF are below 32).
    const char* run = pos_;
    // The unsigned subtraction tests a range in one comparison: bytes 32 to 127 give 0 to 95 and
    // pass, while a line feed, 10, wraps to a huge number and stops the run.
    while (run < end_ && static_cast<unsigned char>(*run) - 32u < 96u &&
           static_cast<unsigned char>(*run) != delimiter) {
      ++run;
    }
    if (run != pos_) {
      cell_.append(pos_, static_cast<std::size_t>(run - pos_));
      pos_ = run;
      peekLength_ = 0;
    }
    c = peek();
  }
  // Blanks alone convert nothing. When blanks stand between a closing quote and the delimiter,
  // this call must leave the pending value of the quoted text in place.
  if (consumed) {
    lineHasText_ = true;
    convertField(false);
  }
  if (c == delimiter) {
    advance();
    lineHasText_ = true;
    endCell();
    ++column_;
  } else if (isLineEnd(c)) {
    consumeLineEnd();
    endCell();
    endLine();
  } else {
    endOfInput();
  }
}

void CsvParser::endCell() {
  Value value = pending_.get();
  // Keeps the value alive after pending_ lets go of it, until row_ takes it.
  HeldValue held(value);
  pending_.set(Value::nil());
  // Empty header cells get no default value; they stay absent, so endRow can generate a name for
  // their columns.
  if (value.isNil() && line_ != options_.headerRow()) {
    value = emptyValue(options_.column(column_));
    held.set(value);
  }
  if (!value.isNil()) row_->set(Value::fromInt(column_), value);
}

void CsvParser::endOfInput() {
  // Text ending with a line break leaves lineHasText_ false, so no extra row follows it; a last
  // line without a break still yields its row.
  if (!options_.isSkippedLine(line_) && lineHasText_) {
    endCell();
    if (row_->count() != 0) endRow();
  }
  endOfInput_ = true;
}

void CsvParser::endRow() {
  // column_ is the index of the last cell, so 1,, gives n 3 even if the row holds one entry. A row
  // without entries counts as 0 fields, however many delimiters it had.
  const std::int64_t n = row_->count() != 0 ? column_ + 1 : 0;
  if (line_ == options_.headerRow()) {
    // Read the header cells first: naming may raise while the row is intact.
    VMap::Cursor cursor(*row_);
    Value key;
    Value value;
    std::vector<std::pair<std::int64_t, HeldValue>> cells;
    while (cursor.next(key, value)) cells.emplace_back(key.asInt(), HeldValue(value));
    for (const auto& [k, v] : cells) {
      expected_ = std::max(expected_, k + 1);
      if (!names_->contains(Value::fromInt(k))) setColumnName(k, v.get());
    }
    // n can pass the last filled header cell: a,b, gives 3, and column 2 becomes "Unnamed: 2"
    // unless the options name it.
    expected_ = std::max(n, expected_);
    for (std::int64_t i = 0; i < expected_; ++i) {
      if (!names_->contains(Value::fromInt(i))) nameUnnamedColumn(i);
    }
    row_ = RefPtr<VMap>(core_.newMap());
    return;
  }
  if (n == 0 && options_.skipEmptyLines) return;
  // Without a header or column options, the first row to get here sets the starting width.
  if (expected_ == 0 && rows_->count() == 0) expected_ = n;
  if (n > expected_) {
    switch (options_.longLinePolicy) {
      case CsvLinePolicy::IgnoreCols:
        for (std::int64_t c = expected_; c < n; ++c) row_->remove(Value::fromInt(c));
        appendRow();
        return;
      case CsvLinePolicy::AddMissingCols:
        for (std::int64_t c = expected_; c < n; ++c) {
          if (!names_->contains(Value::fromInt(c))) nameUnnamedColumn(c);
        }
        // Later rows are held to the wider count; rows already stored are not filled up.
        expected_ = n;
        appendRow();
        return;
      case CsvLinePolicy::ThrowError:
        throw ModelerError("Line " + std::to_string(line_ + 1) +
                           " is too long. Expected " + std::to_string(expected_) +
                           " values but got " + std::to_string(n) + ".");
      case CsvLinePolicy::SkipLine:
      case CsvLinePolicy::FillMissingCols:
        row_ = RefPtr<VMap>(core_.newMap());
        return;
    }
  }
  if (n < expected_) {
    handleShortRow(n);
    return;
  }
  appendRow();
}

void CsvParser::handleShortRow(std::int64_t n) {
  switch (options_.shortLinePolicy) {
    // Columns from n on are treated like empty cells, so their defaults apply: with n 2 and
    // expected_ 5 the candidates are columns 2 to 4.
    case CsvLinePolicy::FillMissingCols:
      // Columns with the default record get nil: only the others are visited.
      for (std::int64_t c = options_.nextColumnRecord(n); c >= 0 && c < expected_;
           c = options_.nextColumnRecord(c + 1)) {
        column_ = c;
        const Value value = emptyValue(options_.column(c));
        if (!value.isNil()) row_->set(Value::fromInt(c), value);
      }
      appendRow();
      return;
    case CsvLinePolicy::ThrowError:
      throw ModelerError("Line " + std::to_string(line_ + 1) +
                         " is too short. Expected " + std::to_string(expected_) +
                         " values but got " + std::to_string(n) + ".");
    case CsvLinePolicy::SkipLine:
    case CsvLinePolicy::IgnoreCols:
    case CsvLinePolicy::AddMissingCols:
      row_ = RefPtr<VMap>(core_.newMap());
      return;
  }
}

void CsvParser::appendRow() {
  rows_->add(Value::fromReference(row_.get()));
  rowReady_ = true;
  // rows_ now holds this very map, so the next line needs a new one; clearing it would empty the
  // stored row.
  row_ = RefPtr<VMap>(core_.newMap());
}

void CsvParser::setColumnName(std::int64_t k, const Value& value) {
  if (!value.isInstanceOf(&core_.stringClass())) {
    throw ModelerError("Name of column " + std::to_string(k + 1) + " must be of type string.");
  }
  auto& name = *static_cast<VString*>(value.asReference());
  std::string text(name.view());
  if (usedNames_.contains(text)) {
    throw ModelerError("The column name " + text + " cannot be used twice.");
  }
  // Both checks come before any change, and the two containers are updated together, so
  // nameUnnamedColumn can avoid names given here.
  names_->set(Value::fromInt(k), value);
  usedNames_.insert(std::move(text));
}

void CsvParser::nameUnnamedColumn(std::int64_t i) {
  const std::string base = "Unnamed: " + std::to_string(i);
  std::string candidate = base;
  // If "Unnamed: 2" is taken, column 2 tries "Unnamed: 2 (1)", then "(2)", until a name is free.
  for (std::int64_t k = 1; usedNames_.contains(candidate); ++k) {
    candidate = base + " (" + std::to_string(k) + ")";
  }
  names_->set(Value::fromInt(i), Value::fromReference(modelerOf(*source_).intern(candidate)));
  usedNames_.insert(std::move(candidate));
}

// ---- reading ----

template <class F>
void CsvParser::guarded(F&& read) {
  if (failure_) throw ModelerError(*failure_);
  try {
    std::forward<F>(read)();
  } catch (const ModelerError& e) {
    // The message is kept, and later calls throw a new ModelerError from it without running their
    // read.
    failure_ = e.what();
    throw;
  }
}

void CsvParser::readAll() {
  guarded([&] {
    while (!endOfInput_) readRow();
  });
}

Value CsvParser::nextRow() {
  // A line that yields no row leaves rowReady_ false, so the loop reads on. One readRow appends at
  // most one row, which makes the last entry of rows_ the row to return.
  guarded([&] {
    while (!rowReady_ && !endOfInput_) readRow();
  });
  if (!rowReady_) return Value::nil();
  rowReady_ = false;
  return rows_->get(Value::fromInt(rows_->count() - 1));
}

}  // namespace vorlan
