#!/usr/bin/env python3
"""Compares two tmux pane captures (`capture-pane -p -e`) cell by cell.

Each capture is read into a grid of cells (glyph, foreground, background, blink,
underline) as it
looks: colours as one of the sixteen PC colours (bold on a plain colour is its bright
form, 256-colour and direct colour go to the nearest, reverse swaps the planes, hidden
text takes the background colour), the DEC line-drawing set as its box characters, and
the foreground of a blank ignored. Glyphs code page 437 lacks and that the program shows
as a look-alike or the stand-in compare equal to their look-alike (see NEAR) unless
--exact-glyphs is given.

tmux keeps no cells for the blank end of a row erased in a colour, so a capture cannot
tell that background: blanks past the end of a captured row compare equal to any blank.

usage: compare_cells.py [--rows N] [--cols N] [--exact-glyphs] [--max-report N] A B
Exit status 0 when the grids are equal, 1 otherwise; the differences on standard output.
"""
import argparse, re, sys, unicodedata

DEC_GRAPHICS = dict(zip("_`abcdefghijklmnopqrstuvwxyz{|}~",
                        " ◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))
STAND_IN = "■"
NEAR = {"⎺": "─", "⎻": "─", "⎼": "─", "⎽": "_", "␉": STAND_IN, "␌": STAND_IN, "␍": STAND_IN,
        "␊": STAND_IN, "␤": STAND_IN, "␋": STAND_IN, "≠": STAND_IN, "◆": "♦", "△": "▲", "▽": "▼", "\u00a0": " ",
        "‐": "-", "‑": "-", "‒": "-", "–": "-", "—": "-", "−": "-", "‘": "'", "’": "'", "“": '"',
        "”": '"', "×": "x"}
RGB16 = [(0, 0, 0), (170, 0, 0), (0, 170, 0), (170, 85, 0), (0, 0, 170), (170, 0, 170),
         (0, 170, 170), (170, 170, 170), (85, 85, 85), (255, 85, 85), (85, 255, 85),
         (255, 255, 85), (85, 85, 255), (255, 85, 255), (85, 255, 255), (255, 255, 255)]
UNKNOWN_BG = -1


def nearest(rgb):
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, RGB16[i])))


def colour256(n):
    if n < 16:
        return n
    if n < 232:
        n -= 16
        lv = [0, 95, 135, 175, 215, 255]
        return nearest((lv[n // 36], lv[n // 6 % 6], lv[n % 6]))
    v = 8 + (n - 232) * 10
    return nearest((v, v, v))


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None  # ANSI numbering 0-15, None for the default
        self.bg = None
        self.bold = self.blink = self.reverse = self.hidden = self.underline = False

    def sgr(self, params):
        ps = [int(p) if p.isdigit() else 0 for p in params.replace(":", ";").split(";")] or [0]
        i = 0
        while i < len(ps):
            p = ps[i]
            if p == 0: self.reset()
            elif p == 1: self.bold = True
            elif p == 22: self.bold = False
            elif p in (4, 21): self.underline = True
            elif p == 24: self.underline = False
            elif p in (5, 6): self.blink = True
            elif p == 25: self.blink = False
            elif p == 7: self.reverse = True
            elif p == 27: self.reverse = False
            elif p == 8: self.hidden = True
            elif p == 28: self.hidden = False
            elif 30 <= p <= 37: self.fg = p - 30
            elif 40 <= p <= 47: self.bg = p - 40
            elif 90 <= p <= 97: self.fg = p - 90 + 8
            elif 100 <= p <= 107: self.bg = p - 100 + 8
            elif p == 39: self.fg = None
            elif p == 49: self.bg = None
            elif p in (38, 48):
                c = None
                if i + 2 < len(ps) and ps[i + 1] == 5:
                    c, i = colour256(ps[i + 2]), i + 2
                elif i + 4 < len(ps) and ps[i + 1] == 2:
                    c, i = nearest(ps[i + 2:i + 5]), i + 4
                if p == 38: self.fg = c
                else: self.bg = c
            i += 1

    def look(self, ch):
        fg = 7 if self.fg is None else self.fg
        bg = 0 if self.bg is None else self.bg
        if self.bold and fg < 8:
            fg += 8
        if self.reverse:
            fg, bg = bg, fg
        if self.hidden:
            fg = bg
        if ch == " ":
            fg = None
        return (ch, fg, bg, self.blink, self.underline)


def parse(text, rows, cols, exact):
    # tmux writes a rendition only where it changes, also from one row to the next, so
    # the pen and the character set carry over the line ends.
    grid, pen, shifted, g0_graphics = [], Pen(), False, False
    for line in text.split("\n")[:rows]:
        row = []
        i = 0
        while i < len(line):
            c = line[i]
            if c == "\x1b":
                m = re.match(r"\x1b\[([0-9;:]*)([@-~])", line[i:])
                if m:
                    if m.group(2) == "m":
                        pen.sgr(m.group(1))
                    i += m.end()
                    continue
                m = re.match(r"\x1b\(([0B])", line[i:])
                if m:
                    g0_graphics = m.group(1) == "0"
                    i += m.end()
                    continue
                i += 2
                continue
            i += 1
            if c == "\x0e": shifted = True; continue
            if c == "\x0f": shifted = False; continue
            if unicodedata.combining(c):
                continue
            if (shifted or g0_graphics) and c in DEC_GRAPHICS:
                c = DEC_GRAPHICS[c]
            if not exact:
                c = NEAR.get(c, c)
            row.append(pen.look(c))
            if unicodedata.east_asian_width(c) in ("W", "F"):
                row.append(("", None, row[-1][2], row[-1][3], row[-1][4]))
        row = row[:cols]
        row += [(" ", None, UNKNOWN_BG, False, False)] * (cols - len(row))
        grid.append(row)
    while len(grid) < rows:
        grid.append([(" ", None, UNKNOWN_BG, False, False)] * cols)
    return grid


def same(a, b):
    if a[0] == " " and b[0] == " " and UNKNOWN_BG in (a[2], b[2]):
        return True
    return a == b


def describe(cell):
    ch, fg, bg, blink, underline = cell
    bg_text = "?" if bg == UNKNOWN_BG else bg
    return f"{ch!r} fg={fg} bg={bg_text}{' blink' if blink else ''}{' underline' if underline else ''}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=24)
    ap.add_argument("--cols", type=int, default=80)
    ap.add_argument("--exact-glyphs", action="store_true")
    ap.add_argument("--max-report", type=int, default=20)
    ap.add_argument("a")
    ap.add_argument("b")
    args = ap.parse_args()
    grids = [parse(open(f, encoding="utf-8", errors="replace").read(), args.rows, args.cols,
                   args.exact_glyphs) for f in (args.a, args.b)]
    diffs = [(r + 1, c + 1, grids[0][r][c], grids[1][r][c])
             for r in range(args.rows) for c in range(args.cols)
             if not same(grids[0][r][c], grids[1][r][c])]
    for r, c, a, b in diffs[:args.max_report]:
        print(f"row {r} col {c}: {describe(a)}  vs  {describe(b)}")
    rows_differing = sorted({d[0] for d in diffs})
    print(f"{len(diffs)} cells differ" + (f" in rows {rows_differing}" if diffs else ""))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
