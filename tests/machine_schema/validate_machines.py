#!/usr/bin/env python3
"""Validates every example and test machine against docs/machine-description.schema.json
with a real JSON Schema validator (Debian's python3-jsonschema). Scenario files are
checked as the scenario runner builds their machine: the named machine with the
scenario's JSON Patch applied.

usage: validate_machines.py SOURCE_DIR"""
import json
import pathlib
import sys

import jsonschema


def pointer_tokens(pointer):
    return [t.replace("~1", "/").replace("~0", "~") for t in pointer.split("/")[1:]]


def apply_patch(document, operations):
    """The add, remove and replace operations of RFC 6902, as the scenarios use them."""
    for operation in operations:
        *parents, last = pointer_tokens(operation["path"])
        target = document
        for token in parents:
            target = target[int(token)] if isinstance(target, list) else target[token]
        if isinstance(target, list):
            index = len(target) if last == "-" else int(last)
            if operation["op"] == "add":
                target.insert(index, operation["value"])
            elif operation["op"] == "remove":
                del target[index]
            else:
                target[index] = operation["value"]
        elif operation["op"] == "remove":
            del target[last]
        else:
            target[last] = operation["value"]
    return document


def machines(root):
    yield from sorted((root / "examples" / "machines").glob("*.json"))
    for suite in sorted((root / "tests").iterdir()):
        yield from sorted((suite / "machines").glob("*.json"))
        yield from sorted((suite / "scenarios").glob("machine.json"))


def scenario_machines(root):
    for scenario in sorted(root.glob("tests/*/scenarios/*.json")):
        if scenario.name == "machine.json" or scenario.name.endswith(".expected.json"):
            continue
        document = json.loads(scenario.read_text())
        machine = document["machine"]
        if isinstance(machine, str):
            machine = json.loads((scenario.parent / machine).read_text())
        yield scenario, apply_patch(machine, document.get("patch", []))


def main():
    root = pathlib.Path(sys.argv[1])
    schema = json.loads((root / "docs" / "machine-description.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    checked = [(path, json.loads(path.read_text())) for path in machines(root)]
    checked += list(scenario_machines(root))
    failures = 0
    for path, document in checked:
        for error in validator.iter_errors(document):
            failures += 1
            where = "/" + "/".join(str(p) for p in error.absolute_path)
            print(f"{path.relative_to(root)}: {where}: {error.message}")
    print(f"{len(checked)} machines checked against docs/machine-description.schema.json, {failures} problems")
    return 1 if failures or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
