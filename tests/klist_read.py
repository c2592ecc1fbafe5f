#!/usr/bin/env python3
"""Reads klist's outputs back with real parsers and prints what they hold,
one line each, in ASCII:

    klist_read.py json FILE    the document parsed by Python's json: per file
                               file [area, name, size, description, missing]
    klist_read.py dom FILE     a page's DOM as Chromium left it after loading
                               (or a page as klist wrote it): per table its
                               number of body rows, the count of script, img,
                               iframe and object elements and of on* attributes,
                               the text of every cell, every link in a cell
                               (link [text, href]) and the page's feed links
                               (feed [type, href])
    klist_read.py atom FILE    a feed as Python's feedparser reads it, as one
                               JSON object: bozo (and why), the feed's id,
                               title, updated, author and links, and per entry
                               its id, title, updated, summary, content (type
                               and value), categories and enclosures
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
        self.link = None
        self.links = []
        self.feeds = []

    def handle_starttag(self, tag, attrs):
        if tag in self.active:
            self.active[tag] += 1
        self.handlers += sum(1 for name, _ in attrs if name.lower().startswith("on"))
        a = dict(attrs)
        if tag == "link" and a.get("rel") == "alternate":
            self.feeds.append([a.get("type"), a.get("href")])
        elif tag == "a" and self.cell is not None:
            self.link = ["", a.get("href")]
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
        elif tag == "a" and self.link is not None:
            self.links.append(self.link)
            self.link = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.link is not None:
            self.link[0] += data


def read_dom(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    print("rows", json.dumps(page.rows))
    print("elements", json.dumps(page.active, sort_keys=True), "handlers", page.handlers)
    for c in page.cells:
        print("cell", json.dumps(c))
    for l in page.links:
        print("link", json.dumps(l))
    for f in page.feeds:
        print("feed", json.dumps(f))


def read_atom(path):
    import feedparser

    d = feedparser.parse(path)
    feed = d.feed
    out = {
        "bozo": bool(d.bozo),
        "bozo_exception": str(d.get("bozo_exception", "")),
        "version": d.version,
        "id": feed.get("id"),
        "title": feed.get("title"),
        "updated": feed.get("updated"),
        "author": feed.get("author"),
        "links": [[l.get("rel"), l.get("type"), l.get("href")] for l in feed.get("links", [])],
        "entries": [],
    }
    for e in d.entries:
        content = e.get("content", [{}])[0]
        out["entries"].append({
            "id": e.get("id"),
            "title": e.get("title"),
            "updated": e.get("updated"),
            "summary": e.get("summary"),
            "content": [content.get("type"), content.get("value")],
            "categories": [[t.get("term"), t.get("label")] for t in e.get("tags", [])],
            "enclosures": [[x.get("href"), x.get("length"), x.get("type")] for x in e.get("enclosures", [])],
        })
    print(json.dumps(out))


if __name__ == "__main__":
    {"json": read_json, "dom": read_dom, "atom": read_atom}[sys.argv[1]](sys.argv[2])
