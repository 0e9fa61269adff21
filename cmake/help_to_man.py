"""Writes the man page: the template's own sections, with the synopsis, the options and the exit
status taken from the program's --help, so that the page cannot drift from it.

The help is read in paragraphs (blank-line separated). "Usage:" gives the synopsis; every
paragraph whose entries start with "-" gives options; "Exit status:" gives the exit status. An
entry is "  TERM  text" with its text continued on lines indented to the text's column; lines
indented deeper are kept as they are (a small table)."""

import argparse
import gzip
import re
import subprocess
import sys

ENTRY = re.compile(r"^  (\S+(?: \S+)*)  +(\S.*)$")
WORD = re.compile(r"(--?[a-z][a-z-]*)|\b([A-Z]+)\b")


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


class Roff:
    """Roff text of help lines: option names bold, their argument names italic."""

    def __init__(self, options, arguments):
        self.options = options
        self.arguments = arguments

    def __call__(self, text):
        out = []
        end = 0
        for match in WORD.finditer(text):
            out.append(escape(text[end : match.start()]))
            option, argument = match.groups()
            if option in self.options:
                out.append("\\fB" + escape(option) + "\\fR")
            elif argument in self.arguments:
                out.append("\\fI" + argument + "\\fR")
            else:
                out.append(escape(match.group(0)))
            end = match.end()
        out.append(escape(text[end:]))
        return "".join(out)


def paragraphs(text):
    return [p.split("\n") for p in re.split(r"\n\s*\n", text.strip("\n"))]


def entries(lines):
    """(term, text lines, kept lines) of each entry, and the lines before the first."""
    intro = []
    found = []
    for line in lines:
        match = ENTRY.match(line)
        if match:
            found.append((match.group(1), [match.group(2)], [], match.start(2)))
        elif not found:
            intro.append(line)
        else:
            indent = len(line) - len(line.lstrip(" "))
            term, text, kept, column = found[-1]
            if indent > column:
                kept.append(line[column:])
            else:
                text.append(line.strip())
    return intro, [(term, text, kept) for term, text, kept, _ in found]


def is_option_list(lines):
    return len(lines) > 1 and lines[1].startswith("  -")


def words_of_terms(help_paragraphs):
    options, arguments = set(), set()
    for lines in filter(is_option_list, help_paragraphs):
        for term, _, _ in entries(lines)[1]:
            for word in term.replace(",", " ").split():
                (options if word.startswith("-") else arguments).add(word)
    return options, arguments


def tagged_list(lines, roff, term_is_bold):
    out = []
    for term, text, kept in entries(lines)[1]:
        out += [".TP", roff(term) if term_is_bold else "\\fB" + escape(term) + "\\fR"]
        if term_is_bold:
            # An option narrower than the indent would have its text beside it, unlike the help.
            out.append(".br")
        for i, line in enumerate(text):
            # A capital letter starts a line of its own in the help too.
            if i > 0 and line[:1].isupper():
                out.append(".br")
            out.append(roff(line))
        if kept:
            out += [".RS", ".nf", *(roff(line) for line in kept), ".fi", ".RE"]
    return out


def synopsis(lines, roff):
    calls = []
    for line in lines:
        stripped = line.removeprefix("Usage:").strip()
        program, _, rest = stripped.partition(" ")
        if line.startswith("Usage:") or line.startswith(" " * 7) and not line[7].isspace():
            calls.append((program, [rest]))
        else:
            calls[-1][1].append(stripped)
    out = []
    for program, parts in calls:
        # An optional option and its argument stay on one line.
        text = re.sub(r"\[[^]]*\]", lambda m: m.group(0).replace(" ", "\\~"),
                      roff(" ".join(parts)))
        out += [".SY " + program, text, ".YS"]
    return out


def options_section(help_paragraphs, roff):
    out = []
    for lines in filter(is_option_list, help_paragraphs):
        intro, _ = entries(lines)
        out += [".PP", *(roff(line) for line in intro), *tagged_list(lines, roff, True)]
    return out


def run(program, option):
    return subprocess.run([program, option], check=True, capture_output=True, text=True).stdout


def paragraph_starting(help_paragraphs, heading):
    found = [p for p in help_paragraphs if p[0].startswith(heading)]
    if len(found) != 1:
        sys.exit(f"help_to_man: the help has {len(found)} paragraphs starting with {heading!r}")
    return found[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--template", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("--output", required=True, help="gzip-compressed page")
    args = parser.parse_args()

    help_paragraphs = paragraphs(run(args.program, "--help"))
    roff = Roff(*words_of_terms(help_paragraphs))
    if not roff.options:
        sys.exit("help_to_man: no options found in the help")
    parts = {
        "@VERSION@": run(args.program, "--version").strip(),
        "@DATE@": args.date,
        "@SYNOPSIS@": "\n".join(synopsis(paragraph_starting(help_paragraphs, "Usage:"), roff)),
        "@OPTIONS@": "\n".join(options_section(help_paragraphs, roff)),
        "@EXIT_STATUS@": "\n".join(
            tagged_list(paragraph_starting(help_paragraphs, "Exit status:"), roff, False)
        ),
    }
    with open(args.template, encoding="utf-8") as f:
        page = f.read()
    for marker, text in parts.items():
        if marker not in page:
            sys.exit(f"help_to_man: {marker} is missing from {args.template}")
        page = page.replace(marker, text)
    # Compressed as gzip -9n does: no name, no time stamp, so the same page gives the same file.
    with open(args.output, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(page.encode("utf-8"))


if __name__ == "__main__":
    main()
