// Formatted output of values through a picture, the way the customer screen
// shows its numbers and codes.
//
// A picture is made of fields and literal characters:
//   "#"        one digit position of a number; a run of them, optionally with
//              one ".", is one numeric field, the number right-aligned in it
//              and rounded (halves away from zero) to the digits after "."
//   "\  \"     a text field as wide as the two backslashes and what lies
//              between them (n spaces give n + 2 characters); the text is cut
//              or padded with spaces
//   "_"        the next character is printed as itself
// Any other character prints as itself.  The arguments fill the fields in
// order; the picture is used again from its start while arguments remain.
// A number that does not fit its field is shown as "%" and its digits.
#ifndef QZ_PRINT_PRINT_USING_H_
#define QZ_PRINT_PRINT_USING_H_

#include <string>
#include <string_view>
#include <vector>

namespace qz {

struct UsingArg {
  bool is_number = false;
  std::string text;  // the text, or the number as plain decimal text ("-12.5")

  static UsingArg Text(std::string_view t) { return UsingArg{false, std::string(t)}; }
  static UsingArg Number(std::string_view n) { return UsingArg{true, std::string(n)}; }
};

// The picture filled with the arguments.  A text given to a numeric field is
// taken by its numeric value; a number given to a text field by its digits.
std::string FormatUsing(std::string_view picture, const std::vector<UsingArg>& args);

// The plain decimal text of a number rounded to `decimals` places, halves
// away from zero: RoundDecimalText("12.345", 2) is "12.35", ("-0.5", 0) is
// "-1".  The input is any decimal text; what does not read as a number is 0.
std::string RoundDecimalText(std::string_view number, int decimals);

}  // namespace qz

#endif  // QZ_PRINT_PRINT_USING_H_
