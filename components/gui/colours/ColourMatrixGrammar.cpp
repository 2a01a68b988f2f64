// The colour matrix text grammar: 25 numbers, each followed by ",", white space
// before every token. Kept in a translation unit of its own: the parser templates
// are heavy to compile.
#include <cctype>
#include <string>

#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_loops.hpp>

#include "components/gui/colours/ColourComponents.h"
#include "engine/detail/TextNumbers.h"

namespace sp = boost::spirit::classic;

namespace {

// Writes each number matched, in order, into the next entry.
struct CStoreNumber {
  CColorMatrix* matrix;
  int* next;
  void operator()(const char* first, const char* last) const {
    if (*next >= CColorMatrix::kEntries) return;
    // The matched text is bounded: copied so that the conversion stops at its end.
    const std::string number(first, last);
    matrix->m[(*next)++] = qm::detail::ToFloat(qm::detail::AtofC(number.c_str()));
  }
};

}  // namespace

bool CInstColorMatrix::ParseText(std::string_view text, CColorMatrix& matrix) {
  size_t length = text.size();
  while (length > 0 && std::isspace((unsigned char)text[length - 1])) --length;
  std::string body(text.substr(0, length));
  if (body.empty()) return false;
  // The last number's "," may be left out.
  if (body.back() != ',') body.push_back(',');

  int next = 0;
  const CStoreNumber store{&matrix, &next};
  const auto sign = sp::ch_p('+') | sp::ch_p('-');
  const auto mantissa = (+sp::digit_p >> !(sp::ch_p('.') >> *sp::digit_p)) | (sp::ch_p('.') >> +sp::digit_p);
  // An exponent letter without digits is no exponent, and the text then fails at it.
  const auto exponent = (sp::ch_p('e') | sp::ch_p('E')) >> !sign >> +sp::digit_p;
  const auto number = (!sign >> mantissa >> !exponent)[store];
  const auto entry = *sp::space_p >> number >> *sp::space_p >> sp::ch_p(',');
  const char* first = body.data();
  const char* last = first + body.size();
  const sp::parse_info<const char*> info = sp::parse(first, last, sp::repeat_p(CColorMatrix::kEntries)[entry]);
  return info.full;
}
