// Fuzzes SortRows against a stable sort with CompareRows. First byte: sort code (low five
// bits, -10 to 10 and beyond), the numeric score flag and the locale; the rest: cells, one
// per line, spread over enough rows to take the quick ranking path.

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/resultorder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    static const char* const kLocales[] = {"C", "de_DE", "da_DK", "fr_CA"};
    const int sortCode = static_cast<int>(data[0] & 31) - 12;
    const bool numeric = (data[0] & 32) != 0;
    QLocale::setDefault(QLocale(QString::fromLatin1(kLocales[data[0] >> 6])));

    std::vector<std::string> cells;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty() && cells.size() < 100) {
        const std::size_t end = rest.find('\n');
        cells.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (cells.empty()) return 0;
    std::vector<appcore::ResultRow> rows(std::max<std::size_t>(cells.size(), 80));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& cell = cells[i % cells.size()];
        for (std::string& text : rows[i].cells) text = i < cells.size() ? cell : cell + "x";
        rows[i].rowData = std::to_string(i);
    }
    std::vector<appcore::ResultRow> expected = rows;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const appcore::ResultRow& a, const appcore::ResultRow& b) {
                         return CompareRows(a, b, sortCode, numeric) < 0;
                     });
    appcore::SortRows(rows, sortCode, numeric);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].rowData != expected[i].rowData) std::abort();
    }
    return 0;
}
