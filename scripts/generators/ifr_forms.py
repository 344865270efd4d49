#!/usr/bin/python3
"""Compiles a readable formset source into a UEFI HII forms package (IFR bytes).

A source file holds one formset. Lines are commands; "#" starts a comment; numbers are
decimal or 0x-hexadecimal; a command that opens a scope is closed by "end":

    formset guid 642237C7-35D4-472D-8365-12E0CCF27A22 title 0x07 help 0x05
      class 0
      subclass 0
      defaultstore 0 name 0
      varstore 0x1000 name BmmData size 1564
      image 1
      form 0x1001 title 0x07
        goto 0x1014 question 0x1014 prompt 0x08 help 0x09
        goto 0x1001 question 0x1023 prompt 0x63 help 0x05 flags 0
        subtitle 0x05
        action 0x1013 prompt 0x62 help 0x62 extension
        string 0x107A prompt 0x33 help 0x05 offset 0 min 6 max 75
        checkbox 0x107E prompt 0x34 help 0x34 offset 405 default checked
        label 0x101F
        label end
        suppressif true
          action 0x1117 prompt 0x06 help 0x06
        end
      end
    end

The formset's GUID is also its only class GUID and the GUID of its varstore. Question
flags are "callback" for gotos and actions unless "flags" says otherwise (a number or
names joined by ","): callback, readonly, reset. "extension" nests the platform
browser's GUID opcode (data 06 00 05 00) in an action's scope. Labels, class and
subclass are GUID opcodes of the IFR extension GUID. Every string id used must exist
in the string file given with --strings; every stored question must fit its varstore.

With --ids, every formset's GUID, forms, questions, labels and varstore are checked
against the C++ header that names them (see form_ids.py), so the sources and the C++
cannot drift apart; a difference fails the build and names the line.

Usage:
    ifr_forms.py --output OUT.cpp --header HEADER.h [--strings FILE] [--ids IDS.h] SYMBOL=SOURCE ...

For every SYMBOL the output defines `const UINT8 SYMBOL[]`: the forms package behind
its own 32-bit length (the length counts those 4 bytes).
"""

import argparse
import re
import struct
import sys
import uuid

from blob_source import c_array, write_source
from form_ids import FormIds, FormsetIds, check_formset

FORMS_PACKAGE_TYPE = 0x02
EXTENSION_GUID = "0F0B1735-87A0-4193-B266-538C38AF48CE"
BROWSER_EXTENSION_GUID = "38237648-09CC-47C4-8B5F-B09F06890DF7"
BROWSER_EXTENSION_DATA = bytes([0x06, 0x00, 0x05, 0x00])
EXTEND_LABEL, EXTEND_CLASS, EXTEND_SUBCLASS = 0, 3, 4
END_LABEL = 0xFFFF

OP = {
    "form": 0x01, "subtitle": 0x02, "image": 0x04, "checkbox": 0x06, "suppressif": 0x0A,
    "action": 0x0C, "formset": 0x0E, "ref": 0x0F, "grayoutif": 0x19, "string": 0x1C,
    "varstore": 0x24, "end": 0x29, "true": 0x46, "false": 0x47, "defaultstore": 0x5C,
    "guid": 0x5F,
}
QUESTION_FLAGS = {"readonly": 0x01, "callback": 0x04, "reset": 0x10}
CHECKBOX_DEFAULT = 0x01
# The simple conditions a scope can open with.
CONDITIONS = {"true": OP["true"], "false": OP["false"]}


class FormsError(Exception):
    pass


def guid_bytes(text):
    try:
        return uuid.UUID(text).bytes_le
    except ValueError:
        raise FormsError(f"bad GUID '{text}'") from None


def opcode(code, body=b"", scope=False):
    length = 2 + len(body)
    if length > 0x7F:
        raise FormsError(f"opcode {code:#04x} is {length} bytes, more than 127")
    return bytes([code, length | (0x80 if scope else 0)]) + body


def extend_opcode(extend, number):
    return opcode(OP["guid"], guid_bytes(EXTENSION_GUID) + struct.pack("<BH", extend, number))


def question_header(prompt, help_, question, varstore, offset, flags):
    return struct.pack("<HHHHHB", prompt, help_, question, varstore, offset, flags)


class Line:
    """One command: its words, with "key value" arguments looked up by key."""

    def __init__(self, where, words):
        self.where = where
        self.command = words[0]
        self.words = words[1:]

    def fail(self, message):
        raise FormsError(f"{self.where}: {message}")

    def number(self, text, limit=0xFFFF):
        try:
            value = int(text, 0)
        except ValueError:
            self.fail(f"'{text}' is not a number")
        if not 0 <= value <= limit:
            self.fail(f"{value:#x} is out of range")
        return value

    def positional(self, limit=0xFFFF):
        if not self.words:
            self.fail(f"'{self.command}' needs a value")
        return self.number(self.words[0], limit)

    def has(self, word):
        return word in self.words

    def key(self, name, default=None, limit=0xFFFF):
        if name in self.words:
            at = self.words.index(name)
            if at + 1 >= len(self.words):
                self.fail(f"'{name}' needs a value")
            return self.words[at + 1]
        if default is None:
            self.fail(f"'{self.command}' needs '{name}'")
        return default

    def key_number(self, name, default=None, limit=0xFFFF):
        value = self.key(name, None if default is None else str(default))
        return self.number(value, limit)

    def flags(self, default):
        text = self.key("flags", str(default))
        if re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", text):
            return self.number(text, 0xFF)
        value = 0
        for name in text.split(","):
            if name not in QUESTION_FLAGS:
                self.fail(f"unknown flag '{name}'")
            value |= QUESTION_FLAGS[name]
        return value


class Compiler:
    def __init__(self, strings):
        self.strings = strings
        self.out = bytearray()
        self.scopes = []  # command names of the open scopes
        self.guid = None
        self.varstores = {}  # id -> size
        self.forms = set()
        self.questions = set()
        self.ids = FormsetIds()

    def string(self, line, value):
        if self.strings is not None and value != 0 and value not in self.strings:
            line.fail(f"string {value:#x} is not in the string file")
        return value

    def question(self, line, question):
        if question in self.questions:
            line.fail(f"question {question:#x} given twice")
        self.questions.add(question)
        if line.command != "goto":
            self.ids.questions.append((line.where, question))
        return question

    def stored(self, line, offset, width):
        varstore = line.key_number("varstore", 0x1000)
        if varstore not in self.varstores:
            line.fail(f"no varstore {varstore:#x}")
        if offset + width > self.varstores[varstore]:
            line.fail(f"offset {offset} + {width} bytes is past varstore {varstore:#x}")
        return varstore

    def prompt_help(self, line):
        return self.string(line, line.key_number("prompt")), self.string(line, line.key_number("help"))

    def emit(self, line):
        command = line.command
        inside = self.scopes[-1] if self.scopes else None
        if command != "formset" and inside is None:
            line.fail(f"'{command}' outside the formset")
        if command in ("goto", "action", "string", "checkbox", "subtitle") and inside not in (
                "form", "suppressif", "grayoutif"):
            line.fail(f"'{command}' outside a form")
        handler = getattr(self, "op_" + command, None)
        if handler is None:
            line.fail(f"unknown command '{command}'")
        handler(line)

    def open(self, name, data):
        self.out += data
        self.scopes.append(name)

    def op_formset(self, line):
        if self.guid is not None:
            line.fail("one formset per file")
        self.guid = guid_bytes(line.key("guid"))
        self.ids.guid = (line.where, line.key("guid"))
        title, help_ = (self.string(line, line.key_number("title")), self.string(line, line.key_number("help")))
        body = self.guid + struct.pack("<HHB", title, help_, 1) + self.guid
        self.open("formset", opcode(OP["formset"], body, scope=True))

    def op_class(self, line):
        self.out += extend_opcode(EXTEND_CLASS, line.positional())

    def op_subclass(self, line):
        self.out += extend_opcode(EXTEND_SUBCLASS, line.positional())

    def op_defaultstore(self, line):
        default_id = line.positional()
        self.out += opcode(OP["defaultstore"], struct.pack("<HH", self.string(line, line.key_number("name")), default_id))

    def op_varstore(self, line):
        varstore = line.positional()
        name = line.key("name")
        size = line.key_number("size")
        if not name.isascii() or not name.isidentifier():
            line.fail(f"bad varstore name '{name}'")
        self.varstores[varstore] = size
        self.ids.varstores.append((line.where, varstore, name, size))
        self.out += opcode(OP["varstore"], self.guid + struct.pack("<HH", varstore, size) + name.encode() + b"\0")

    def op_image(self, line):
        self.out += opcode(OP["image"], struct.pack("<H", line.positional()))

    def op_form(self, line):
        if self.scopes[-1] != "formset":
            line.fail("a form inside a form")
        form = line.positional()
        if form in self.forms:
            line.fail(f"form {form:#x} given twice")
        self.forms.add(form)
        self.ids.forms.append((line.where, form))
        title = self.string(line, line.key_number("title"))
        self.open("form", opcode(OP["form"], struct.pack("<HH", form, title), scope=True))

    def op_suppressif(self, line):
        self.condition(line, "suppressif")

    def op_grayoutif(self, line):
        self.condition(line, "grayoutif")

    def condition(self, line, name):
        if not line.words or line.words[0] not in CONDITIONS:
            line.fail(f"'{name}' takes one of: {', '.join(CONDITIONS)}")
        self.open(name, opcode(OP[name], scope=True) + opcode(CONDITIONS[line.words[0]]))

    def op_end(self, line):
        self.out += opcode(OP["end"])
        self.scopes.pop()

    def op_subtitle(self, line):
        prompt = self.string(line, line.positional())
        self.out += opcode(OP["subtitle"], struct.pack("<HHB", prompt, 0, line.key_number("flags", 0, 0xFF)))

    def op_goto(self, line):
        form = line.positional()
        prompt, help_ = self.prompt_help(line)
        question = self.question(line, line.key_number("question"))
        self.ids.gotos.append((line.where, form, question))
        header = question_header(prompt, help_, question, 0, 0, line.flags(QUESTION_FLAGS["callback"]))
        self.out += opcode(OP["ref"], header + struct.pack("<H", form))

    def op_action(self, line):
        question = self.question(line, line.positional())
        prompt, help_ = self.prompt_help(line)
        header = question_header(prompt, help_, question, 0, 0, line.flags(QUESTION_FLAGS["callback"]))
        body = header + struct.pack("<H", 0)
        if line.has("extension"):
            extension = opcode(OP["guid"], guid_bytes(BROWSER_EXTENSION_GUID) + BROWSER_EXTENSION_DATA)
            self.out += opcode(OP["action"], body, scope=True) + extension + opcode(OP["end"])
        else:
            self.out += opcode(OP["action"], body)

    def op_string(self, line):
        question = self.question(line, line.positional())
        prompt, help_ = self.prompt_help(line)
        offset = line.key_number("offset")
        minimum, maximum = line.key_number("min", limit=0xFF), line.key_number("max", limit=0xFF)
        if minimum > maximum:
            line.fail("min is larger than max")
        varstore = self.stored(line, offset, 2 * maximum)
        header = question_header(prompt, help_, question, varstore, offset, line.flags(0))
        self.out += opcode(OP["string"], header + struct.pack("<BBB", minimum, maximum, 0))

    def op_checkbox(self, line):
        question = self.question(line, line.positional())
        prompt, help_ = self.prompt_help(line)
        offset = line.key_number("offset")
        varstore = self.stored(line, offset, 1)
        default = line.key("default", "unchecked")
        if default not in ("checked", "unchecked"):
            line.fail("default is 'checked' or 'unchecked'")
        header = question_header(prompt, help_, question, varstore, offset, line.flags(0))
        self.out += opcode(OP["checkbox"], header + bytes([CHECKBOX_DEFAULT if default == "checked" else 0]))

    def op_label(self, line):
        number = END_LABEL if line.words[:1] == ["end"] else line.positional()
        if number != END_LABEL:
            self.ids.labels.append((line.where, number))
        self.out += extend_opcode(EXTEND_LABEL, number)


def read_strings(path):
    ids = set()
    with open(path, encoding="utf-8") as source:
        for raw in source:
            match = re.match(r"^\s*(0x[0-9A-Fa-f]+|\d+)\s", raw)
            if match:
                ids.add(int(match.group(1), 0))
    return ids


def compile_formset(path, strings, form_ids=None):
    compiler = Compiler(strings)
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            words = raw.split("#", 1)[0].split()
            if words:
                compiler.emit(Line(f"{path}:{number}", words))
    if compiler.guid is None:
        raise FormsError(f"{path}: no formset")
    if compiler.scopes:
        raise FormsError(f"{path}: '{compiler.scopes[-1]}' is never closed")
    if form_ids is not None:
        errors = check_formset(form_ids, compiler.ids, form_ids.path)
        if errors:
            errors.append(f"the formset sources and {form_ids.path} differ; change them together")
            raise FormsError("\n".join(errors))
    package = bytes(compiler.out)
    length = 4 + len(package)
    if length >= 1 << 24:
        raise FormsError(f"{path}: package too large")
    return struct.pack("<I", length | FORMS_PACKAGE_TYPE << 24) + package


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--header", required=True, help="header declaring the symbols")
    parser.add_argument("--strings", help="string file whose ids the forms may use")
    parser.add_argument("--ids", help="C++ header that names the formsets' ids")
    parser.add_argument("formsets", nargs="+", metavar="SYMBOL=SOURCE")
    args = parser.parse_args(argv)
    arrays = []
    try:
        strings = read_strings(args.strings) if args.strings else None
        form_ids = FormIds(args.ids) if args.ids else None
        for item in args.formsets:
            symbol, _, path = item.partition("=")
            if not symbol.isidentifier() or not path:
                raise FormsError(f"bad formset argument '{item}'")
            package = compile_formset(path, strings, form_ids)
            arrays.append(c_array(symbol, struct.pack("<I", len(package) + 4) + package))
        write_source(args.output, "ifr_forms.py", args.header, arrays)
    except (OSError, FormsError) as error:
        print(f"ifr_forms.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
