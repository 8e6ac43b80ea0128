// SPDX-License-Identifier: GPL-2.0-or-later
// ncurses with its wide-character functions, for the platform files that use it.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif
