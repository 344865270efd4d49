#!/usr/bin/env python3
"""The forms generator's check of the .forms sources against form_data.h: the shipped
sources agree with the header, and each kind of drift between a small formset and a
small header fails with a message that names the id and the line.

usage: form_ids_test.py SOURCE_DIR"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
GENERATOR = SOURCE_DIR / "scripts/generators/ifr_forms.py"
FORMS = SOURCE_DIR / "boot_manager/maintenance_pages/forms"

HEADER = """\
inline constexpr EFI_GUID kDemoFormsGuid = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
inline constexpr EFI_VARSTORE_ID kFormsVarStoreId = 0x1000;
inline constexpr CHAR16 kDemoDataName[] = u"DemoData";
static_assert(sizeof(DemoData) == 16);
namespace demo_form {
inline constexpr EFI_FORM_ID Main = 0x1001;
inline constexpr EFI_FORM_ID Detail = 0x1002;
}  // namespace demo_form
inline constexpr UINT16 kDemoListLabel = 0x1016;
namespace demo_question {
inline constexpr EFI_QUESTION_ID Commit = 0x110B;
inline constexpr EFI_QUESTION_ID Name = 0x1200;
inline constexpr EFI_QUESTION_ID Computed = BmmQuestionId(4);
}  // namespace demo_question
"""

FORMSET = """\
formset guid 11111111-2222-3333-4444-555555555555 title 1 help 1
  varstore 0x1000 name DemoData size 16
  form 0x1001 title 1
    goto 0x1002 question 0x1002 prompt 1 help 1
    action 0x110B prompt 1 help 1
    label 0x1016
    label end
  end
  form 0x1002 title 1
    label 0x1002
    label end
    string 0x1200 prompt 1 help 1 offset 0 min 0 max 8
  end
end
"""


def generate(folder, header, formset):
    (folder / "ids.h").write_text(header)
    (folder / "demo.forms").write_text(formset)
    return subprocess.run(
        [sys.executable, str(GENERATOR), "--output", str(folder / "out.cpp"), "--header", "demo.h",
         "--ids", str(folder / "ids.h"), f"kDemo={folder / 'demo.forms'}"],
        capture_output=True, text=True)


class FormIdsTest(unittest.TestCase):

    def test_shipped_forms_agree_with_form_data(self):
        with tempfile.TemporaryDirectory() as folder:
            run = subprocess.run(
                [sys.executable, str(GENERATOR), "--output", f"{folder}/formsets.cpp", "--header", "h.h",
                 "--strings", str(FORMS / "strings/selvane.en-US.txt"), "--ids", str(FORMS / "form_data.h"),
                 f"kMaint={FORMS / 'maint_forms.forms'}", f"kExplorer={FORMS / 'explorer_forms.forms'}"],
                capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_small_formset_agrees_with_its_header(self):
        with tempfile.TemporaryDirectory() as folder:
            run = generate(pathlib.Path(folder), HEADER, FORMSET)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_each_drift_fails_and_names_the_id(self):
        cases = [
            ("form renumbered in the source", FORMSET.replace("form 0x1002 title", "form 0x1003 title")
             .replace("goto 0x1002", "goto 0x1003"),
             HEADER, ["demo.forms:9: form 0x1003 is not named", "demo_form::Detail (0x1002) is no form"]),
            ("form renumbered in the header", FORMSET, HEADER.replace("Detail = 0x1002", "Detail = 0x1004"),
             ["demo.forms:4: form 0x1002 is not named", "demo_form::Detail (0x1004) is no form"]),
            ("action question not named", FORMSET.replace("action 0x110B", "action 0x110C"), HEADER,
             ["demo.forms:5: question 0x110c is not named in"]),
            ("goto question neither its form nor named", FORMSET.replace("question 0x1002", "question 0x1005"),
             HEADER, ["demo.forms:4: question 0x1005 is not named"]),
            ("stored question not named", FORMSET.replace("string 0x1200", "string 0x1204"), HEADER,
             ["demo.forms:12: question 0x1204 is not named"]),
            ("label not named", FORMSET.replace("label 0x1016", "label 0x1017"), HEADER,
             ["demo.forms:6: label 0x1017 is not named"]),
            ("formset GUID not named", FORMSET.replace("11111111-", "11111112-"), HEADER,
             ["demo.forms:1: formset 11111112-2222-3333-4444-555555555555 is none of the formsets"]),
            ("varstore id differs", FORMSET.replace("varstore 0x1000", "varstore 0x1001")
             .replace("offset 0", "varstore 0x1001 offset 0"), HEADER,
             ["demo.forms:2: varstore 0x1001 is not the varstore id"]),
            ("varstore size differs", FORMSET.replace("size 16", "size 18"), HEADER,
             ["demo.forms:2: varstore DemoData has 18 bytes", "gives 16"]),
            ("varstore name not named", FORMSET.replace("name DemoData", "name OtherData"), HEADER,
             ["demo.forms:2: varstore name OtherData is not named"]),
        ]
        for name, formset, header, messages in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                run = generate(pathlib.Path(folder), header, formset)
                self.assertEqual(run.returncode, 1, run.stderr)
                for message in messages:
                    self.assertIn(message, run.stderr)
                self.assertFalse((pathlib.Path(folder) / "out.cpp").exists(), "nothing is written")


if __name__ == "__main__":
    unittest.main(verbosity=2)
