#!/usr/bin/env python3
"""Adds or updates localisation keys in resources/translations/papernest_{en,es}.ts.

Input: lines "key<TAB>English<TAB>Spanish" (files given as arguments, or standard input).
Keys already present get the new texts; new keys are appended. The catalogues are ID-based:
a message's id is its key.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent / "resources" / "translations"


def read_rows(sources):
    for source in sources:
        for line in source:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            key, english, spanish = line.split("\t")
            yield key, english, spanish


def update(language, rows):
    path = ROOT / f"papernest_{language}.ts"
    tree = ET.parse(path)
    context = tree.getroot().find("context")
    messages = {m.get("id"): m for m in context.findall("message")}
    for key, english, spanish in rows:
        message = messages.get(key)
        if message is None:
            message = ET.SubElement(context, "message", id=key)
            ET.SubElement(message, "source")
            ET.SubElement(message, "translation")
            messages[key] = message
        message.find("source").text = english
        message.find("translation").text = english if language == "en" else spanish
    ET.indent(tree, space="    ")
    with open(path, "wb") as out:
        out.write(b'<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        tree.write(out, encoding="utf-8", xml_declaration=False)
        out.write(b"\n")


def main():
    sources = [open(name, encoding="utf-8") for name in sys.argv[1:]] or [sys.stdin]
    rows = list(read_rows(sources))
    for language in ("en", "es"):
        update(language, rows)
    print(f"{len(rows)} keys in {ROOT}")


if __name__ == "__main__":
    main()
