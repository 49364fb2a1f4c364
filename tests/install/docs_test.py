#!/usr/bin/env python3
"""QEL.DOC and qel.1 against the program: the man page passes roff's lint, both documents
name exactly the switches and long options that --help names (and the completions know
them), and the list and report examples in QEL.DOC are what the program writes. Every
example of README.md, docs/*.md, QEL.DOC and qel.1 (a "$ " line and the output shown below
it) is run from a folder that looks like the project's root and gives the output shown.

Usage: docs_test.py QEL SOURCE_DIR QEL.DOC qel.1 BASH_COMPLETION ZSH_COMPLETION
"""

import difflib
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=60, **kwargs)


def lint_man_page(man):
    for args in (["groff", "-ww", "-z", "-man", man], ["groff", "-ww", "-z", "-man", "-Tutf8", man],
                 ["mandoc", "-T", "lint", "-W", "warning", man]):
        if shutil.which(args[0]) is None:
            # The set-up script installs it wherever the system offers it (CI needs it).
            print(f"SKIP: {args[0]} is not installed; the man page is not linted with it")
            continue
        result = run(args)
        if result.returncode != 0 or result.stdout or result.stderr:
            fail(" ".join(args) + " warns:\n" + (result.stdout + result.stderr).decode())


def help_options(qel):
    """The switch letters and long options that --help shows."""
    result = run([qel, "--help"])
    text = result.stdout.decode("ascii")
    letters = set(re.findall(r"\[-(\w)", text))
    long_options = set(re.findall(r"^\s+(--[a-z-]*)", text, re.M))
    if not letters or not long_options:
        fail("--help shows no switches or no long options:\n" + text)
    return {"-" + letter for letter in letters}, long_options


def section(lines, start, heading):
    """The lines from the heading start(line) is true for to the next one."""
    inside, out = False, []
    for line in lines:
        if start(line):
            inside = line.strip().strip('"').endswith(heading) or heading in line
            continue
        if inside:
            out.append(line)
    return out


def documented_options(terms):
    """Option names from the terms of an OPTIONS section: "-g<gifname>" gives "-g"."""
    names = set()
    for term in terms:
        match = re.match(r"(--[a-z-]*|-[\w?])", term)
        if match:
            names.add(match.group(1))
    return names


def doc_terms(doc_lines):
    options = []
    inside = False
    for i, line in enumerate(doc_lines):
        if i + 1 < len(doc_lines) and doc_lines[i + 1].startswith("\u2550"):
            inside = line == "OPTIONS"
        else:
            # A term stands at column 3, alone or with its text at column 19.
            match = re.match(r"  (-\S*)(\s{2,}|$)", line)
            if inside and match:
                options.append(match.group(1))
    return options


def man_terms(man_lines):
    options = []
    inside = False
    for i, line in enumerate(man_lines):
        if line.startswith(".SH"):
            inside = line == '.SH "OPTIONS"'
        elif inside and man_lines[i - 1] == ".TP":
            plain = re.sub(r"\\f[BIR]", "", line).replace("\\-", "-").replace("\\e", "\\")
            options.append(plain.split()[0])
    return options


def check_same_facts(qel, doc_lines, man_lines, completions):
    letters, long_options = help_options(qel)
    wanted = letters | long_options | {"-?"}
    for name, terms in (("QEL.DOC", doc_terms(doc_lines)), ("qel.1", man_terms(man_lines))):
        found = documented_options(terms)
        for option in sorted(wanted - found):
            fail(f"{name} does not document {option}")
        for option in sorted(found - wanted):
            fail(f"{name} documents {option}, which --help does not show")
    for path in completions:
        text = open(path, encoding="utf-8").read()
        for option in sorted(long_options | letters):
            if option == "--" and path.endswith("_qel"):
                continue  # zsh's _arguments ends options at "--" by itself
            if not re.search(re.escape(option) + r"(?![a-z])", text):
                fail(f"{os.path.basename(path)} does not complete {option}")


def check_examples(qel, source_dir, doc_lines):
    shown = {line.strip() for line in doc_lines}
    with tempfile.TemporaryDirectory() as work:
        lists = ["-tTGA.LST", "-gGIF.LST", "-bBMP.LST", "-xPCX.LST", "-jJPG.LST", "-iFLI.LST",
                 "-cFLC.LST", "-fTIF.LST"]
        run([qel, os.path.join(source_dir, "samples")] + lists + ["-h", "-lSAMPLES.LOG"],
            cwd=work, stdin=subprocess.DEVNULL)
        produced = sorted(f for f in os.listdir(work) if f.endswith(".LST"))
        if len(produced) != len(lists):
            fail("the sample run made the lists " + ", ".join(produced))
        for name in produced:
            with open(os.path.join(work, name), "rb") as f:
                for line in f.read().decode("cp437").split("\r\n"):
                    if line and not line.startswith("---") and line.strip() not in shown:
                        fail(f"QEL.DOC lacks the {name} line {line.strip()!r}")
    report = run([qel, "samples/tsoft.tif"], cwd=source_dir, stdin=subprocess.DEVNULL,
                 env=dict(os.environ, LC_ALL="C.UTF-8"))
    # A TIFF text ends in its NUL byte, which a UTF-8 console shows as a blank.
    lines = report.stdout.decode("utf-8").split("\r\n")
    start = next((i for i, line in enumerate(lines) if line.startswith("Information on")), None)
    if start is None:
        fail("no report on samples/tsoft.tif")
        return
    for line in lines[start:]:
        if line.strip() and line.strip() not in shown:
            fail(f"QEL.DOC lacks the report line {line.strip()!r}")


def help_formats(qel):
    """The names of the table of formats, as --help lists them after its "Formats" line."""
    text = run([qel, "--help"]).stdout.decode("ascii")
    block = text.split("Formats of the catalogue", 1)
    if len(block) < 2:
        fail("--help lists no formats")
        return []
    return block[1].split("\n", 1)[1].split()


def check_formats(qel, source_dir, doc_lines, completions):
    """Every format of the table is in QEL.DOC, in docs/formats.md and in both completions, and
    those name no other."""
    names = help_formats(qel)
    doc = " ".join(doc_lines)
    with open(os.path.join(source_dir, "docs", "formats.md"), encoding="utf-8") as f:
        page = f.read()
    page_names = re.findall(r"^\| `([A-Z0-9]+)` \|", page, re.M)
    if page_names != names:
        fail(f"docs/formats.md lists {page_names}, the table {names}")
    for name in names:
        if not re.search(r"\b" + name + r"\b", doc):
            fail(f"QEL.DOC does not name the format {name}")
    for path in completions:
        text = open(path, encoding="utf-8").read()
        match = re.search(r"types=\(?\"?([a-z0-9 \n]+)", text)
        listed = match.group(1).split() if match else []
        if listed != [name.lower() for name in names]:
            fail(f"{os.path.basename(path)} completes the types {listed}, the table has {names}")


def markdown_blocks(text):
    """The lines of each fenced code block of a Markdown text."""
    blocks, block = [], None
    for line in text.split("\n"):
        if line.startswith("```"):
            if block is None:
                block = []
            else:
                blocks.append(block)
                block = None
        elif block is not None:
            block.append(line)
    return blocks


def doc_blocks(doc_lines):
    """The verbatim blocks of QEL.DOC that hold an example: from a "$ " line, the lines
    indented at least as far (and the empty ones) up to the next less indented line."""
    blocks, i = [], 0
    while i < len(doc_lines):
        match = re.match(r"( +)\$ ", doc_lines[i])
        if not match:
            i += 1
            continue
        indent, block = match.group(1), []
        while i < len(doc_lines) and (doc_lines[i].startswith(indent) or not doc_lines[i].strip()):
            block.append(doc_lines[i][len(indent):])
            i += 1
        blocks.append(block)
    return blocks


def man_blocks(man_lines):
    """The lines of each .nf ... .fi block of the man page, with roff's escapes undone."""
    blocks, block = [], None
    for line in man_lines:
        if line == ".nf":
            block = []
        elif line == ".fi":
            if block is not None:
                blocks.append(block)
            block = None
        elif block is not None:
            block.append(line.replace("\\&", "").replace("\\-", "-").replace("\\e", "\\"))
    return blocks


def block_examples(blocks):
    found = []
    for block in blocks:
        current = None
        for line in block:
            if line.startswith("$ "):
                current = (line[2:], [])
                found.append(current)
            elif current is not None:
                current[1].append(line)
    return found


TIME = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")


def normal(lines):
    """Lines as compared: no CR, no trailing blanks, a file time as <time> (the files' times
    are the checkout's), no empty lines at either end."""
    out = [TIME.sub("<time>", line.replace("\r", "").rstrip()) for line in lines]
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return out


def matches(shown, actual):
    """Whether the actual lines are the shown ones; a shown line "..." stands for any lines."""
    if not shown:
        return not actual
    if shown[0] == "...":
        return any(matches(shown[1:], actual[i:]) for i in range(len(actual) + 1))
    return bool(actual) and shown[0] == actual[0] and matches(shown[1:], actual[1:])


def banner_lines(qel):
    """The banner every classic run begins with: the hint run's lines up to its empty line
    after the text."""
    lines = run([qel], stdin=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
    lines = lines.replace("\r", "").split("\n")
    hint = next(i for i, line in enumerate(lines) if line.startswith("Type QEL"))
    return normal(lines[:hint])


def check_runnable_examples(qel, source_dir, documents):
    banner = banner_lines(qel)
    env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
    for name, found in documents:
        if not found:
            continue
        # A root of its own for each document: the samples themselves (so their directory
        # order is the one shown), build/qel and qel on PATH are the program under test.
        with tempfile.TemporaryDirectory() as root:
            os.symlink(os.path.join(source_dir, "samples"), os.path.join(root, "samples"))
            os.mkdir(os.path.join(root, "build"))
            os.symlink(qel, os.path.join(root, "build", "qel"))
            os.mkdir(os.path.join(root, "bin"))
            os.symlink(qel, os.path.join(root, "bin", "qel"))
            env["PATH"] = os.path.join(root, "bin") + os.pathsep + os.environ["PATH"]
            for command, shown in found:
                result = subprocess.run(["bash", "-c", command], cwd=root, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=120)
                actual = normal(result.stdout.decode("utf-8", "replace").split("\n"))
                if actual[:len(banner)] == banner:
                    actual = normal(actual[len(banner):])
                shown = normal(shown)
                if not matches(shown, actual):
                    diff = "\n".join(difflib.unified_diff(shown, actual, "shown", "written",
                                                           lineterm=""))
                    fail(f"{name}: the example $ {command}\n{diff}")


def main():
    qel, source_dir, doc, man, bash_completion, zsh_completion = map(os.path.abspath,
                                                                     sys.argv[1:])
    with open(doc, "rb") as f:
        raw = f.read()
    if b"\n" in raw.replace(b"\r\n", b""):
        fail("QEL.DOC has a line end that is not CR LF")
    doc_lines = raw.decode("cp437").split("\r\n")
    with open(man, encoding="ascii") as f:
        man_lines = f.read().splitlines()
    lint_man_page(man)
    check_same_facts(qel, doc_lines, man_lines, [bash_completion, zsh_completion])
    check_examples(qel, source_dir, doc_lines)
    check_formats(qel, source_dir, doc_lines, [bash_completion, zsh_completion])
    documents = [("QEL.DOC", block_examples(doc_blocks(doc_lines))),
                 ("qel.1", block_examples(man_blocks(man_lines)))]
    for path in [os.path.join(source_dir, "README.md")] + sorted(
            glob.glob(os.path.join(source_dir, "docs", "*.md"))):
        with open(path, encoding="utf-8") as f:
            documents.append((os.path.relpath(path, source_dir),
                              block_examples(markdown_blocks(f.read()))))
    if not any(found for _, found in documents):
        fail("no document has an example")
    check_runnable_examples(qel, source_dir, documents)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
