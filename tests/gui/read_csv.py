#!/usr/bin/python3
"""Reads an exported CSV file the way other tools would, with Python's csv module, and prints
its rows as JSON. It also says whether the bytes are exactly what Python's own RFC 4180 writer
makes of those rows (CR LF line ends, quotes only where needed) and whether the file starts
with a byte-order mark."""
import csv
import io
import json
import sys

data = open(sys.argv[1], "rb").read()
text = data.decode("utf-8")  # strict: anything not UTF-8 fails here
rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
again = io.StringIO(newline="")
csv.writer(again, lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL).writerows(rows)
json.dump(
    {
        "rows": rows,
        "canonical": again.getvalue() == text,
        "byteOrderMark": data.startswith(b"\xef\xbb\xbf"),
    },
    sys.stdout,
)
