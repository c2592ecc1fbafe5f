#!/usr/bin/env python3
"""Reads klist's outputs back with real parsers and prints what they hold,
one line each, in ASCII:

    klist_read.py json FILE    the document parsed by Python's json: per file
                               file [area, name, size, description, missing]
    klist_read.py dom FILE     a page's DOM as Chromium left it after loading:
                               per table its number of body rows, the count
                               of script, img, iframe and object elements and
                               of on* attributes, and the text of every cell
"""
import json
import sys
from html.parser import HTMLParser


def read_json(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    print("generated", json.dumps(doc["generated"]))
    print("options", json.dumps(doc["options"], sort_keys=True))
    for area in doc["areas"]:
        for f in area["files"]:
            print("file", json.dumps([area["number"], f["name"], f["size"], f["description"], f["missing"]]))


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []
        self.in_body = False
        self.active = {"script": 0, "img": 0, "iframe": 0, "object": 0, "embed": 0}
        self.handlers = 0
        self.cell = None
        self.cells = []

    def handle_starttag(self, tag, attrs):
        if tag in self.active:
            self.active[tag] += 1
        self.handlers += sum(1 for name, _ in attrs if name.lower().startswith("on"))
        if tag == "tbody":
            self.in_body = True
            self.rows.append(0)
        elif tag == "tr" and self.in_body:
            self.rows[-1] += 1
        elif tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "tbody":
            self.in_body = False
        elif tag == "td" and self.cell is not None:
            self.cells.append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def read_dom(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    print("rows", json.dumps(page.rows))
    print("elements", json.dumps(page.active, sort_keys=True), "handlers", page.handlers)
    for c in page.cells:
        print("cell", json.dumps(c))


if __name__ == "__main__":
    {"json": read_json, "dom": read_dom}[sys.argv[1]](sys.argv[2])
