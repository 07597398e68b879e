#!/usr/bin/env python3
"""Writes the .ui documents of the main form and the 25 panels, and the SVG sources of their pictures.

    generate.py --list-forms                  form names, one a line
    generate.py --list-pictures               "file width height" of every picture, one a line
    generate.py --out DIR --host HOST         writes DIR/<form>.ui and DIR/images/<picture>.svg
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from mainform import main_form  # noqa: E402
from panels import PICTURES, all_forms  # noqa: E402
from pictures import picture_svgs  # noqa: E402
from uiform import ui_document  # noqa: E402

LIST_HOST = "list.invalid"


def write_if_changed(path, text):
    """Leaves an unchanged file alone so that nothing downstream is rebuilt."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list-forms", action="store_true")
    parser.add_argument("--list-pictures", action="store_true")
    parser.add_argument("--out")
    parser.add_argument("--host", default=LIST_HOST)
    args = parser.parse_args()

    forms = all_forms(args.host)
    if args.list_forms:
        print("\n".join([f.name for f in forms] + ["MainWindowUi"]))
        return 0
    if args.list_pictures:
        print("\n".join(f"{name} {w} {h}" for name, (w, h) in PICTURES.items()))
        return 0
    if not args.out:
        parser.error("--out is required")

    os.makedirs(os.path.join(args.out, "images"), exist_ok=True)
    for form in forms:
        document = ui_document(form.top, form.raise_order(), form.focus_chain())
        write_if_changed(os.path.join(args.out, form.name + ".ui"), document)
    top, focus = main_form()
    write_if_changed(os.path.join(args.out, "MainWindowUi.ui"), ui_document(top, (), focus))
    for name, svg in picture_svgs(forms).items():
        write_if_changed(os.path.join(args.out, "images", name[:-4] + ".svg"), svg)
    return 0


if __name__ == "__main__":
    sys.exit(main())
