// The XLSX reader on arbitrary bytes: the chosen sheet's cells or nothing,
// never a crash, a hang or undefined behaviour. Every cell's text is read
// through to its last byte while the cell is handed on, and the sheet is
// read a second time, as a caller whose rows came out of order has it read.
//
// Seeds: tests/fixtures/shape
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "importexport/formats/xlsx_reader.h"

namespace {

using namespace tessavon::importexport;

class TouchingSink final : public XlsxCellSink {
 public:
  bool cell(const XlsxCell& cell) override {
    for (const char c : cell.text) sum_ += static_cast<unsigned char>(c);
    sum_ += cell.row + cell.column;
    return true;
  }
  Then sheet_end() override { return readings_++ == 0 ? Then::read_again : Then::done; }
  std::uint64_t sum() const { return sum_; }

 private:
  std::uint64_t sum_ = 0;
  int readings_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TouchingSink sink;
  const auto choose = [](std::string_view name) { return name.find("HNF") != std::string_view::npos; };
  (void)read_xlsx_sheet(std::string_view(reinterpret_cast<const char*>(data), size), {}, choose, sink);
  volatile std::uint64_t seen = sink.sum();
  (void)seen;
  return 0;
}
