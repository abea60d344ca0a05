// Terminal keys become the key code texts the screens look up.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <gtest/gtest.h>

#include "platform/terminal.h"

namespace qz {
namespace {

// Feeds single curses input values to TerminalKeyCode and compares the text returned for each. No
// terminal is opened, because the value and its flag are all the function takes.
TEST(TerminalKeyCodeTest, KeysGiveTheirCodeTexts) {
  const struct {
    int value;
    // Tells a curses KEY_ constant from an ordinary character value.
    bool is_key_code;
    // Extended keys have three digits with a leading zero, so Up, "072", can not be mistaken for a
    // character with code 72. An empty text means the key has no code.
    const char* code;
  } cases[] = {
      {13, false, "13"},         {10, false, "13"},
      {KEY_ENTER, true, "13"},   {27, false, "27"},
      {9, false, "9"},           {127, false, "8"},
      {8, false, "8"},           {KEY_BACKSPACE, true, "8"},
      {' ', false, "32"},        {'+', false, "43"},
      {'A', false, "65"},        {0x00E9, false, "130"},
      {0x20AC, false, ""},       {KEY_UP, true, "072"},
      {KEY_DOWN, true, "080"},   {KEY_LEFT, true, "075"},
      {KEY_RIGHT, true, "077"},  {KEY_PPAGE, true, "073"},
      {KEY_NPAGE, true, "081"},  {KEY_HOME, true, "071"},
      {KEY_END, true, "079"},    {KEY_A1, true, "071"},
      {KEY_C1, true, "079"},     {KEY_A3, true, "073"},
      {KEY_C3, true, "081"},     {KEY_FIND, true, "071"},
      {KEY_SELECT, true, "079"}, {KEY_IC, true, "082"},
      {KEY_DC, true, "083"},     {KEY_F(1), true, "059"},
      {KEY_F(10), true, "068"},  {KEY_F(11), true, ""},
      {KEY_MOUSE, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalKeyCode(c.value, c.is_key_code), c.code) << c.value << " " << c.is_key_code;
  }
}

}  // namespace
}  // namespace qz
