"""The PSTs `ostrim-cli convert` writes, property by property, against reference dumps.

Usage: same_output.py --bin BUILD/bin --nsf demo.nsf --work DIR --reference DIR [--update]

Converts the demo mailbox and a synthetic one (`nsfgen --synthetic 150 --seed 1`) in body
formats 1 and 3 under a zone with summer time, dumps each PST with `pstdump` and compares the
dump with the reference kept in tests/data/convert-reference: every folder, message, recipient,
attachment and property, but for what records the time of writing (creation and modification
times, search keys) and the PST's path. Prints the first differences with their place and exits
1 when there is any. The references were made by a build before the speed work on the save
road; --update writes them again (only for a change of output that is meant).
"""
import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys

# Properties that hold the time of writing, or a key made from it.
VOLATILE = {"PidTagCreationTime", "PidTagLastModificationTime", "PidTagSearchKey"}
# A zone with summer time: local dates cross both rules.
ZONE = "EST5EDT,M3.2.0,M11.1.0"
SYNTHETIC = 150


def normalized(value):
    if isinstance(value, dict):
        return {k: normalized(v) for k, v in value.items()
                if k not in VOLATILE and k != "store"}
    if isinstance(value, list):
        return [normalized(v) for v in value]
    return value


def differences(expected, actual, place, out, limit=20):
    if len(out) >= limit:
        return
    if type(expected) is not type(actual):
        out.append(f"{place}: {json.dumps(expected)[:120]} != {json.dumps(actual)[:120]}")
    elif isinstance(expected, dict):
        for key in sorted(set(expected) | set(actual)):
            if key not in actual:
                out.append(f"{place}/{key}: missing")
            elif key not in expected:
                out.append(f"{place}/{key}: not in the reference")
            else:
                differences(expected[key], actual[key], f"{place}/{key}", out, limit)
    elif isinstance(expected, list):
        if len(expected) != len(actual):
            out.append(f"{place}: {len(expected)} entries in the reference, {len(actual)} now")
        for i, (e, a) in enumerate(zip(expected, actual)):
            label = e.get("name") or e.get("properties", {}).get("PidTagSubject") \
                if isinstance(e, dict) else None
            differences(e, a, f"{place}[{i}{' ' + label if label else ''}]", out, limit)
    elif expected != actual:
        out.append(f"{place}: {json.dumps(expected)[:120]} != {json.dumps(actual)[:120]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--nsf", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--update", action="store_true")
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    env = dict(os.environ, TZ=ZONE,
               OSTRIM_MAPI_PROFILES=os.path.join(args.work, "mapi-profiles.json"))
    synthetic = os.path.join(args.work, "synthetic.nsf")
    subprocess.run([os.path.join(args.bin, "nsfgen"), "--synthetic", str(SYNTHETIC), "--seed",
                    "1", "-o", synthetic], check=True, stdout=subprocess.DEVNULL, env=env)
    failed = False
    for name, nsf in (("demo", args.nsf), ("synthetic", synthetic)):
        for body_format in (1, 3):
            run = f"{name}-{body_format}"
            out = os.path.join(args.work, run)
            subprocess.run([os.path.join(args.bin, "ostrim-cli"), "convert", "--body-format",
                            str(body_format), "--out-dir", out, nsf],
                           check=True, stdout=subprocess.DEVNULL, env=env)
            pst = next(os.path.join(out, f) for f in os.listdir(out) if f.endswith(".pst"))
            dump = subprocess.run([os.path.join(args.bin, "pstdump"), pst], check=True,
                                  capture_output=True, env=env).stdout
            actual = normalized(json.loads(dump))
            reference = os.path.join(args.reference, run + ".json.gz")
            if args.update:
                os.makedirs(args.reference, exist_ok=True)
                with gzip.open(reference, "wt", encoding="utf-8") as f:
                    json.dump(actual, f, indent=0, sort_keys=True, ensure_ascii=False)
                continue
            with gzip.open(reference, "rt", encoding="utf-8") as f:
                expected = json.load(f)
            found = []
            differences(expected, actual, run, found)
            for line in found:
                print(line)
            failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
