"""Checks the ids of compiled formsets against the C++ header that names them.

The header (boot_manager/maintenance_pages/forms/form_data.h) names each formset's GUID
as k<Prefix>FormsGuid, its forms in the namespace <prefix>_form, its questions in
<prefix>_question, the labels that are not a form id as top-level k...Label constants,
the varstore id as k...VarStoreId, the varstore names as CHAR16 strings and the varstore
sizes in static_assert(sizeof(Record) == N). Only constants with a plain number are read;
ids the header computes (stored questions, run-time bases) are not compared.

A formset agrees with the header when its GUID is one the header names; every form it
defines, every form a goto names and every label is named in its namespace (a page's
start label carries its form id); every question is named, except a goto's question
that carries the id of the form it opens; its varstore has the header's id, a name the
header gives and that record's size; and every form the header names is defined or
opened by a goto of the formset.
"""

import re

NUMBER = r"(0x[0-9A-Fa-f]+|\d+)"


class FormIds:
    """The names form_data.h gives: namespace -> {value: name}, and the records."""

    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8") as source:
            text = re.sub(r"//[^\n]*", "", source.read())
        self.namespaces = {}
        self.top = {}
        namespace = None
        for line in text.splitlines():
            opened = re.match(r"\s*namespace (\w+) \{", line)
            if opened:
                namespace = opened.group(1)
                continue
            if line.startswith("}"):
                namespace = None
                continue
            constant = re.match(rf"\s*inline constexpr \w+ (\w+) = {NUMBER};", line)
            if constant:
                name, value = constant.group(1), int(constant.group(2), 0)
                if namespace is None:
                    self.top[name] = value
                else:
                    self.namespaces.setdefault(namespace, {}).setdefault(value, f"{namespace}::{name}")
        self.guids = {}
        for name, fields in re.findall(r"inline constexpr EFI_GUID (\w+) = \{([^;]*)\};", text):
            numbers = [int(n, 0) for n in re.findall(r"0x[0-9A-Fa-f]+|\d+", fields)]
            if len(numbers) == 11:
                self.guids[guid_text(numbers)] = name
        self.strings = dict(
            (value, name) for name, value in re.findall(r"inline constexpr CHAR16 (\w+)\[\] = u\"(\w+)\";", text))
        self.sizes = {name: int(size) for name, size in re.findall(r"static_assert\(sizeof\((\w+)\) == (\d+)\);", text)}

    def formset_prefix(self, guid):
        """The namespace prefix of the formset with this GUID text, or None."""
        match = re.fullmatch(r"k(\w+)FormsGuid", self.guids.get(guid.upper(), ""))
        return match.group(1).lower() if match else None

    def names(self, namespace):
        return self.namespaces.get(namespace, {})

    def labels(self):
        return {value for name, value in self.top.items() if name.endswith("Label")}

    def varstore_ids(self):
        return {value for name, value in self.top.items() if name.endswith("VarStoreId")}


def guid_text(numbers):
    first, second, third, *rest = numbers
    tail = "".join(f"{byte:02X}" for byte in rest)
    return f"{first:08X}-{second:04X}-{third:04X}-{tail[:4]}-{tail[4:]}"


class FormsetIds:
    """The ids one formset source uses, each with the place it appears."""

    def __init__(self):
        self.guid = None  # (where, text)
        self.forms = []  # (where, form)
        self.gotos = []  # (where, form, question)
        self.questions = []  # (where, question) of actions and stored questions
        self.labels = []  # (where, number)
        self.varstores = []  # (where, id, name, size)


def check_formset(ids, formset, header):
    """The disagreements of one formset with the header, as messages."""
    where, guid = formset.guid
    prefix = ids.formset_prefix(guid)
    if prefix is None:
        return [f"{where}: formset {guid} is none of the formsets {header} names"]
    forms, questions = ids.names(f"{prefix}_form"), ids.names(f"{prefix}_question")
    errors = []

    def need(where, value, names, what, namespace):
        if value not in names:
            errors.append(f"{where}: {what} {value:#06x} is not named in {header} ({namespace})")

    for where, form in formset.forms:
        need(where, form, forms, "form", f"{prefix}_form")
    for where, form, question in formset.gotos:
        need(where, form, forms, "form", f"{prefix}_form")
        if question != form:
            need(where, question, questions, "question", f"{prefix}_question")
    for where, question in formset.questions:
        need(where, question, questions, "question", f"{prefix}_question")
    labels = set(forms) | ids.labels()
    for where, number in formset.labels:
        need(where, number, labels, "label", f"{prefix}_form or a ...Label constant")
    for where, varstore, name, size in formset.varstores:
        if ids.varstore_ids() and varstore not in ids.varstore_ids():
            errors.append(f"{where}: varstore {varstore:#06x} is not the varstore id {header} names")
        if name not in ids.strings:
            errors.append(f"{where}: varstore name {name} is not named in {header}")
        elif ids.sizes.get(name) != size:
            errors.append(f"{where}: varstore {name} has {size} bytes, {header} gives {ids.sizes.get(name)}")
    used = {form for _, form in formset.forms} | {form for _, form, _ in formset.gotos}
    source = formset.guid[0].rsplit(":", 1)[0]
    for value, name in sorted(forms.items()):
        if value not in used:
            errors.append(f"{header}: {name} ({value:#06x}) is no form of {source}")
    return errors
