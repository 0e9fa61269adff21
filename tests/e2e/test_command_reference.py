"""The reference of the ergometer's commands in the README and the man page: its tables name
exactly the letters each dialect takes, and its exchanges on the wire are what the real program
answers on a pseudo-terminal, with their log lines."""

import os
import re

from station import TrevanoTestCase, escaped, main

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(SOURCE, "README.md")
MAN_TEMPLATE = os.path.join(SOURCE, "res", "trevano.1.in")
ALPHABETS = os.path.join(SOURCE, "src", "engine", "framing", "CommandAlphabet.h")

# No tick comes during an exchange, so every value is the fresh simulator's.
NO_TICK = ("--tick-ms", "600000")

MODEL_NAMES = ["Ergoline2.4K P10", "Ergosana4.8K P10", "Ergometrics2.4K P3"]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def code_letters():
    """{dialect: the letters that begin its commands}, from the engine's alphabets."""
    found = re.findall(r'k(P\d+)Commands = "([^"]*)"', read(ALPHABETS))
    return {dialect: set(letters) for dialect, letters in found}


def wire_bytes(text):
    """Bytes of a reference's notation: \\r and \\n for CR and LF."""
    return text.replace("\\r", "\r").replace("\\n", "\n").encode("ascii")


def readme_section():
    text = read(README)
    return text.split("### The ergometer's commands\n", 1)[1].split("\n### ", 1)[0]


def readme_tables(section):
    """{dialect: the letters of its table's first column}"""
    tables = {}
    for dialect, body in re.findall(r"\*\*(P\d+)\*\* \(models?[^)]*\):\n\n((?:\|.*\n)+)", section):
        letters = set()
        for row in body.splitlines()[2:]:
            first_cell = row.split("|")[1]
            letters |= {span[0] for span in re.findall(r"`([^`]+)`", first_cell)}
        tables[dialect] = letters
    return tables


def readme_wire(section):
    return section.split("```text\n", 1)[1].split("```", 1)[0]


def man_section(roff):
    return roff.split(".SH ERGOMETER COMMANDS\n", 1)[1].split("\n.SH ", 1)[0]


def man_tables(section):
    """{dialect: the letters of its tagged paragraphs}"""
    tables = {}
    for dialect, body in re.findall(r"\.SS (P\d+) .*\n((?:.*\n)*?)(?=\.SS |\Z)", section):
        letters = set()
        for tag in re.findall(r"^\.TP.*\n(.*)$", body, re.MULTILINE):
            words = re.sub(r'\\f.|"', "", tag.split(" ", 1)[1]).split(",")
            letters |= {word.strip()[0] for word in words}
        tables[dialect] = letters
    return tables


def man_wire(section):
    """The first example block, as the page shows it."""
    block = section.split(".EX\n", 1)[1].split(".EE\n", 1)[0]
    return block.replace("\\e", "\\").replace("\\-", "-")


def exchanges(wire):
    """[(options, [(command, reply or None)])] of the lines of a wire block."""
    sessions = []
    for line in wire.splitlines():
        if line.startswith("# trevano "):
            sessions.append((line.split()[2:], []))
            continue
        sent, _, reply = line.partition("→")
        sessions[-1][1].append((wire_bytes(sent.strip()),
                                wire_bytes(reply.strip()) if reply else None))
    return sessions


def model_of(options):
    return int(options[options.index("--model") + 1])


class CommandReference(TrevanoTestCase):
    @classmethod
    def setUpClass(cls):
        cls.readme = readme_section()
        cls.man = man_section(read(MAN_TEMPLATE))
        cls.letters = code_letters()

    def test_tables_name_every_letter_of_each_dialect(self):
        self.assertEqual(set(self.letters), {"P10", "P3"})
        for name, tables in [("README", readme_tables(self.readme)),
                             ("man page", man_tables(self.man))]:
            with self.subTest(reference=name):
                self.assertEqual(tables, self.letters)

    def test_man_page_shows_the_readme_exchanges(self):
        self.assertEqual(man_wire(self.man), readme_wire(self.readme))

    def test_every_letter_has_an_exchange_on_the_wire(self):
        sent = {"P10": set(), "P3": set()}
        for options, lines in exchanges(readme_wire(self.readme)):
            dialect = MODEL_NAMES[model_of(options)].split()[1]
            sent[dialect] |= {chr(command[0]) for command, _ in lines}
        for dialect, letters in self.letters.items():
            with self.subTest(dialect=dialect):
                self.assertLessEqual(letters, sent[dialect])

    def test_the_program_answers_as_the_exchanges_show(self):
        for options, lines in exchanges(readme_wire(self.readme)):
            with self.subTest(options=options):
                program, path = self.start_virtual(*options, *NO_TICK,
                                                   model=MODEL_NAMES[model_of(options)])
                station = self.open_station(path)
                # Replies read with their exact lengths, in order: a reply to a command shown
                # without one would shift every later reply. Each command's "Recv" line comes
                # before the next is sent; a load line shows as its "X" once more.
                for command, reply in lines:
                    station.send(command)
                    recv = "X\\r" if command[:1].isdigit() else escaped(command)
                    self.assertLog(program, "Recv", recv)
                    if reply is not None:
                        self.assertEqual(station.receive(len(reply)), reply, command)
                        self.assertLog(program, "Send", f"{escaped(reply)}({len(reply)} bytes)")


if __name__ == "__main__":
    main()
