#!/usr/bin/env python3
"""Makes QEL.DOC (code page 437, CR LF) and the man page qel.1 from the one text docs/qel.txt.

Usage: make_docs.py SOURCE VERSION DOC_OUT MAN_OUT

The source is UTF-8 text with a few line forms (see the head of docs/qel.txt):
  = TITLE          a section (.SH in the man page, a ruled heading in QEL.DOC)
  == Title         a subsection (.SS, an underlined heading)
  : term           a tagged paragraph: the term, then the paragraph below it (.TP)
  - text           a bullet item, continued by the indented lines below it
  > text           a line of a verbatim block, kept exactly (one blank after ">" is dropped)
  [man] [doc] [both]   what follows goes into the man page only, QEL.DOC only, or both
  %name value      a setting: %date
  # text           a comment, dropped
Any other line is running text; an empty line ends a paragraph. Inside running text and
terms, `text` is bold and {text} italic in the man page; QEL.DOC shows both plainly.
@VERSION@ is the project version everywhere.
"""

import re
import sys
import textwrap

DOC_WIDTH = 78
DOC_BODY = 2  # indent of running text under a heading
DOC_TAG = 18  # column where a tagged paragraph's text begins


class Block:
    def __init__(self, kind, text="", lines=None, term=""):
        self.kind = kind  # section, subsection, para, tag, bullet, verbatim
        self.text = text
        self.lines = lines or []
        self.term = term


def parse(source):
    settings = {}
    blocks = {"man": [], "doc": []}
    audience = ("man", "doc")
    para = []
    verbatim = []
    pending_tag = None
    pending_bullet = False

    def add(block):
        for who in audience:
            blocks[who].append(block)

    def flush_para():
        nonlocal para, pending_tag, pending_bullet
        if para or pending_tag is not None:
            text = " ".join(para)
            if pending_tag is not None:
                add(Block("tag", text, term=pending_tag))
            elif pending_bullet:
                add(Block("bullet", text))
            else:
                add(Block("para", text))
        para, pending_tag, pending_bullet = [], None, False

    def flush_verbatim():
        nonlocal verbatim
        if verbatim:
            add(Block("verbatim", lines=verbatim))
        verbatim = []

    for number, raw in enumerate(source.splitlines(), 1):
        line = raw.rstrip()
        if line.startswith(">"):
            flush_para()
            verbatim.append(line[2:] if line.startswith("> ") else line[1:])
            continue
        flush_verbatim()
        if line.startswith("#"):
            continue
        if line in ("[man]", "[doc]", "[both]"):
            flush_para()
            audience = {"[man]": ("man",), "[doc]": ("doc",), "[both]": ("man", "doc")}[line]
        elif line.startswith("%"):
            name, _, value = line[1:].partition(" ")
            settings[name] = value.strip()
        elif line.startswith("== "):
            flush_para()
            add(Block("subsection", line[3:].strip()))
        elif line.startswith("= "):
            flush_para()
            add(Block("section", line[2:].strip()))
        elif line.startswith(": "):
            flush_para()
            pending_tag = line[2:].strip()
        elif line.startswith("- "):
            flush_para()
            pending_bullet = True
            para.append(line[2:].strip())
        elif line == "":
            flush_para()
        else:
            if line.startswith((" ", "\t")) and not para and pending_tag is None:
                sys.exit(f"line {number}: indented text outside a paragraph")
            para.append(line.strip())
    flush_para()
    flush_verbatim()
    return settings, blocks


# ---- the man page ----

# Characters beyond ASCII by the names every roff device knows.
ROFF_GLYPHS = {"\u25a0": "\\(sq", "\u2014": "\\(em", "\u00b7": "\\(pc"}

def roff_escape(text, verbatim=False):
    out = []
    for i, c in enumerate(text):
        if c == "\\":
            out.append("\\e")
        elif c == "-":
            # A hyphen between two letters stays a hyphen; every other one is a minus sign,
            # which is what options and commands need to copy and paste.
            inside = 0 < i < len(text) - 1 and text[i - 1].isalpha() and text[i + 1].isalpha()
            out.append("-" if inside and not verbatim else "\\-")
        elif c in ROFF_GLYPHS:
            out.append(ROFF_GLYPHS[c])
        elif ord(c) > 126:
            out.append("\\[u%04X]" % ord(c))
        else:
            out.append(c)
    return guarded("".join(out))


def guarded(line):
    # A line that begins with a dot or a quote would be a roff request: \& makes it text.
    return "\\&" + line if line.startswith((".", "'")) else line


def roff_inline(text):
    pieces = re.split(r"(`[^`]+`|\{[^}]+\})", text)
    out = []
    for piece in pieces:
        if piece.startswith("`") and piece.endswith("`") and len(piece) > 1:
            out.append("\\fB" + roff_escape(piece[1:-1]).removeprefix("\\&") + "\\fR")
        elif piece.startswith("{") and piece.endswith("}") and len(piece) > 1:
            out.append("\\fI" + roff_escape(piece[1:-1]).removeprefix("\\&") + "\\fR")
        else:
            out.append(roff_escape(piece).removeprefix("\\&") if out else roff_escape(piece))
    return guarded("".join(out))


def roff_text(text):
    # One sentence a line, as roff wants it to space sentences itself, and no line longer
    # than 80 bytes; roff joins the lines again.
    sentences = re.split(r"(?<=[.!?:])\s+(?=[A-Z`{(\"])", text)
    out = []
    for sentence in sentences:
        for line in textwrap.wrap(roff_inline(sentence), width=79, break_long_words=False,
                                  break_on_hyphens=False):
            out.append(guarded(line))
    return out


def make_man(settings, blocks, version):
    out = [
        '.TH QEL 1 "%s" "qel %s" "User Commands"' % (settings.get("date", ""), version),
    ]

    def paragraph():
        # A paragraph macro right after a heading is redundant; lint says so.
        if not out[-1].startswith((".SH", ".SS")):
            out.append(".PP")

    for block in blocks:
        if block.kind == "section":
            out.append('.SH "%s"' % block.text.upper())
        elif block.kind == "subsection":
            out.append('.SS "%s"' % block.text)
        elif block.kind == "para":
            paragraph()
            out.extend(roff_text(block.text))
        elif block.kind == "tag":
            out.append(".TP")
            out.append(roff_inline(block.term))
            out.extend(roff_text(block.text))
        elif block.kind == "bullet":
            out.append(".IP \\(bu 2")
            out.extend(roff_text(block.text))
        elif block.kind == "verbatim":
            paragraph()
            out.append(".RS 4")
            out.append(".nf")
            for line in block.lines:
                out.append(roff_escape(line, verbatim=True) if line else "")
            out.append(".fi")
            out.append(".RE")
    return "\n".join(out) + "\n"  # an empty line appears only in no-fill mode


# ---- QEL.DOC ----

def plain(text):
    return re.sub(r"`([^`]+)`|\{([^}]+)\}", lambda m: m.group(1) or m.group(2), text)


def wrap(text, first_indent, rest_indent, width=DOC_WIDTH):
    return textwrap.wrap(
        plain(text),
        width=width,
        initial_indent=" " * first_indent,
        subsequent_indent=" " * rest_indent,
        break_on_hyphens=False,
        break_long_words=False,
    )


def make_doc(settings, blocks, version):
    out = []
    for block in blocks:
        if block.kind == "section":
            if out:
                out.append("")
            title = block.text.upper()
            out.append(title)
            out.append("\u2550" * len(title))  # a double rule under a section
        elif block.kind == "subsection":
            out.append("")
            out.append(" " * DOC_BODY + block.text)
            out.append(" " * DOC_BODY + "\u2500" * len(block.text))
        elif block.kind == "para":
            out.append("")
            out.extend(wrap(block.text, DOC_BODY, DOC_BODY))
        elif block.kind == "tag":
            term = " " * DOC_BODY + plain(block.term)
            body = wrap(block.text, DOC_TAG, DOC_TAG)
            out.append("")
            if len(term) < DOC_TAG - 1 and body:
                out.append(term.ljust(DOC_TAG) + body[0][DOC_TAG:])
                out.extend(body[1:])
            else:
                out.append(term)
                out.extend(body)
        elif block.kind == "bullet":
            lines = wrap(block.text, DOC_BODY + 2, DOC_BODY + 2)
            lines[0] = " " * DOC_BODY + "\u25a0" + lines[0][DOC_BODY + 1 :]
            out.append("")
            out.extend(lines)
        elif block.kind == "verbatim":
            out.append("")
            out.extend((" " * (DOC_BODY + 2) + line).rstrip() for line in block.lines)
    text = "\r\n".join(out) + "\r\n"
    return text.encode("cp437")  # fails on a character code page 437 cannot hold


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: make_docs.py SOURCE VERSION DOC_OUT MAN_OUT")
    source_path, version, doc_path, man_path = sys.argv[1:]
    with open(source_path, encoding="utf-8") as f:
        source = f.read().replace("@VERSION@", version)
    settings, blocks = parse(source)
    with open(doc_path, "wb") as f:
        f.write(make_doc(settings, blocks["doc"], version))
    with open(man_path, "w", encoding="ascii") as f:
        f.write(make_man(settings, blocks["man"], version))


if __name__ == "__main__":
    main()
