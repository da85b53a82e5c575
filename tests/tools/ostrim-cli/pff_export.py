"""Prints the items of a PST as pffexport (libpff) exports them, as JSON.

Usage: pff_export.py FILE.pst WORKDIR. Runs `pffexport -d` into WORKDIR and reads back, for
each exported item, the labelled lines of its text files (Message.txt, Task.txt, ...) and its
property values from ItemValues.txt. A named property is keyed by what libpff resolved it to
through the store's name-to-id map: "0x8104" for a numeric name, "Keywords" for a string name;
any other property by its own tag ("0x3007").
"""
import datetime
import json
import os
import re
import subprocess
import sys

LABEL = re.compile(r"^([A-Z][^:\t]*):\t+(.*)$")
HEX_LINE = re.compile(r"^0x[0-9a-f]{8}: ")


def decode(value_type, data):
    if value_type == 0x0040 and len(data) == 8:
        ticks = int.from_bytes(data, "little")
        t = datetime.datetime(1601, 1, 1) + datetime.timedelta(microseconds=ticks // 10)
        return t.strftime("%Y-%m-%dT%H:%M:%SZ")
    if value_type == 0x001F:
        return data.decode("utf-16-le").rstrip("\0")
    if value_type == 0x101F and len(data) >= 4:
        count = int.from_bytes(data[0:4], "little")
        offsets = [int.from_bytes(data[4 + 4 * i:8 + 4 * i], "little") for i in range(count)]
        ends = offsets[1:] + [len(data)]
        return [data[b:e].decode("utf-16-le").rstrip("\0") for b, e in zip(offsets, ends)]
    if value_type == 0x0003 and len(data) == 4:
        return int.from_bytes(data, "little", signed=True)
    if value_type == 0x000B and data:
        return data[0] != 0
    return data.hex()


def item_values(path):
    values = {}
    entry = None
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    for line in lines:
        if line.startswith("Entry type:"):
            entry = {"key": "0x%04x" % (int(line.split()[-1], 16) & 0xFFFF), "data": b""}
        elif entry is None:
            continue
        elif line.startswith("Value type:"):
            entry["type"] = int(line.split()[-1], 16)
        elif line.startswith("Maps to entry type:"):
            entry["key"] = "0x%04x" % int(line.split()[-1], 16)
        elif line.startswith("Maps to entry:"):
            entry["key"] = line.split(":", 1)[1].strip()
        elif HEX_LINE.match(line):
            entry["data"] += bytes.fromhex(line[12:60])
        elif line == "" and "type" in entry:
            values[entry["key"]] = decode(entry["type"], entry["data"])
            entry = None
    if entry is not None and "type" in entry:
        values[entry["key"]] = decode(entry["type"], entry["data"])
    return values


def main():
    pst, work = sys.argv[1], sys.argv[2]
    target = os.path.join(work, "pff")
    subprocess.run(["pffexport", "-q", "-d", "-t", target, pst], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    root = target + ".export"
    items = []
    for folder, _dirs, files in os.walk(root):
        texts = [f for f in files if f.endswith(".txt") and f not in
                 ("ItemValues.txt", "Recipients.txt", "RecipientsItemValues.txt")]
        if "ItemValues.txt" not in files or not texts:
            continue
        fields = {}
        for name in sorted(texts):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = LABEL.match(line.rstrip("\n"))
                    if m:
                        fields.setdefault(m.group(1), m.group(2))
        items.append({
            "path": os.path.relpath(folder, root),
            "files": sorted(texts),
            "fields": fields,
            "values": item_values(os.path.join(folder, "ItemValues.txt")),
        })
    json.dump({"items": items}, sys.stdout, indent=1, ensure_ascii=False)


main()
