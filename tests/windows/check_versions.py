#!/usr/bin/env python3
"""The version resource of each packed Windows program: the project's
version (in the fixed part and as text), the company, and a description and
product name in English (040904B0) and in Japanese (041104B0), both listed
in the translations.

    tests/windows/check_versions.py VERSION COMPANY dist/tesora-VERSION-win64/*.exe
"""
import struct
import sys


def version_resource(path):
    """The bytes of the first RT_VERSION resource of a PE file."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, _, rva, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            break
    else:
        raise ValueError("no .rsrc section")

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, raw + offset + 12)
        for k in range(named + ids):
            yield struct.unpack_from("<II", data, raw + offset + 16 + 8 * k)

    def first_below(offset):
        _, target = next(entries(offset))
        return target & 0x7FFFFFFF, bool(target & 0x80000000)

    for ident, target in entries(0):
        if ident == 16 and target & 0x80000000:  # RT_VERSION
            names, _ = first_below(target & 0x7FFFFFFF)
            leaf, _ = first_below(names)
            data_rva, size = struct.unpack_from("<II", data, raw + leaf)
            start = raw + data_rva - rva
            return data[start:start + size]
    raise ValueError("no version resource")


def nodes(block, offset=0, end=None):
    """The nodes of a VS_VERSIONINFO tree: (key, value bytes, text flag, children)."""
    end = len(block) if end is None else end
    while offset + 6 <= end:
        length, value_length, text = struct.unpack_from("<HHH", block, offset)
        if length == 0:
            break
        key_end = offset + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[offset + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if text else value_length
        value = block[value_at:value_at + value_size]
        children_at = (value_at + value_size + 3) & ~3
        yield key, value, text, (children_at, offset + length)
        offset = (offset + length + 3) & ~3


def check(path, version, company):
    block = version_resource(path)
    root = next(nodes(block))
    key, fixed, _, (children_at, root_end) = root
    problems = []
    if key != "VS_VERSION_INFO":
        return [f"{path}: the resource is not VS_VERSION_INFO"]
    numbers = [int(p) for p in version.split(".")] + [0, 0, 0]
    ms, ls = struct.unpack_from("<II", fixed, 8)
    if (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF) != tuple(numbers[:4]):
        problems.append(f"{path}: the fixed file version is not {version}")
    strings, translations = {}, []
    for key, value, _, (at, end) in nodes(block, children_at, root_end):
        if key == "StringFileInfo":
            for table, _, _, (t_at, t_end) in nodes(block, at, end):
                strings[table] = {
                    k: v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in nodes(block, t_at, t_end)
                }
        elif key == "VarFileInfo":
            for _, v, _, _ in nodes(block, at, end):
                translations += [struct.unpack_from("<HH", v, i) for i in range(0, len(v), 4)]
    for table, language in (("040904B0", 0x409), ("041104B0", 0x411)):
        values = strings.get(table)
        if values is None:
            problems.append(f"{path}: no string table {table}")
            continue
        for name in ("ProductVersion", "FileVersion"):
            if values.get(name) != version:
                problems.append(f"{path}: {table} {name} is {values.get(name)!r}, not {version}")
        if values.get("CompanyName") != company:
            problems.append(f"{path}: {table} CompanyName is {values.get('CompanyName')!r}")
        for name in ("FileDescription", "ProductName"):
            if not values.get(name):
                problems.append(f"{path}: {table} has no {name}")
        japanese = any(ord(c) > 0x7F for c in values.get("FileDescription", ""))
        if japanese != (language == 0x411):
            problems.append(f"{path}: the description of {table} is not in its language")
        if (language, 1200) not in translations:
            problems.append(f"{path}: {table} is not among the translations")
    return problems


def main():
    version, company, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    problems = []
    for path in programs:
        try:
            problems += check(path, version, company)
        except (ValueError, struct.error, StopIteration) as e:
            problems.append(f"{path}: {e}")
    for p in problems:
        print("check_versions:", p, file=sys.stderr)
    if problems or not programs:
        return 1
    print(f"check_versions: {len(programs)} programs carry version {version} in both languages")
    return 0


if __name__ == "__main__":
    sys.exit(main())
