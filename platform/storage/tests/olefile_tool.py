#!/usr/bin/env python3
"""Compound-file checks with tools independent of libgsf.

  dump FILE                 list every storage's class id and every stream's bytes (olefile)
  modify FILE STREAM HEX    overwrite a stream with bytes of the same length (olefile)
  write FILE CLSID          write a small compound file with a hand-built writer:
                            streams "Big" (5000 bytes), "Small" (100 bytes), storage "Sub"
                            holding "Inner" (10 bytes); root class id CLSID
"""
import struct
import sys
import uuid

FREE, END, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def dump(path):
    import olefile
    ole = olefile.OleFileIO(path)
    print("clsid\t\t%s" % ole.root.clsid)
    for entry in ole.listdir(streams=False, storages=True):
        print("clsid\t%s\t%s" % ("/".join(entry), ole.getclsid(entry)))
    for entry in ole.listdir(streams=True, storages=False):
        print("stream\t%s\t%s" % ("/".join(entry), ole.openstream(entry).read().hex()))
    ole.close()


def modify(path, stream, data_hex):
    import olefile
    ole = olefile.OleFileIO(path, write_mode=True)
    ole.write_stream(stream, bytes.fromhex(data_hex))
    ole.close()


def pattern(n, seed):
    return bytes((i * 7 + seed) & 0xFF for i in range(n))


def dirent(name, kind, left, right, child, start, size, clsid=b"\0" * 16):
    raw = name.encode("utf-16-le") + b"\0\0" if name else b""
    return struct.pack("<64sHBBIII16sIQQIQ", raw.ljust(64, b"\0"), len(raw), kind, 1, left, right, child,
                       clsid, 0, 0, 0, start, size)


def write(path, clsid_text):
    big, small, inner = pattern(5000, 1), pattern(100, 2), pattern(10, 3)
    mini = small.ljust(128, b"\0") + inner.ljust(64, b"\0")          # mini sectors 0-1, 2
    sectors = {}
    fat = [FATSECT, 2, END, END, END] + [s + 1 for s in range(5, 14)] + [END]
    sectors[0] = b"".join(struct.pack("<I", v) for v in fat + [FREE] * (128 - len(fat)))
    clsid = uuid.UUID(clsid_text).bytes_le
    entries = [
        dirent("Root Entry", 5, NOSTREAM, NOSTREAM, 2, 4, len(mini), clsid),
        dirent("Big", 2, NOSTREAM, NOSTREAM, NOSTREAM, 5, len(big)),
        dirent("Sub", 1, 1, 3, 4, 0, 0),
        dirent("Small", 2, NOSTREAM, NOSTREAM, NOSTREAM, 0, len(small)),
        dirent("Inner", 2, NOSTREAM, NOSTREAM, NOSTREAM, 2, len(inner)),
    ]
    entries += [dirent("", 0, NOSTREAM, NOSTREAM, NOSTREAM, 0, 0)] * 3
    sectors[1] = b"".join(entries[:4])
    sectors[2] = b"".join(entries[4:])
    minifat = [1, END, END]
    sectors[3] = b"".join(struct.pack("<I", v) for v in minifat + [FREE] * (128 - len(minifat)))
    sectors[4] = mini.ljust(512, b"\0")
    padded = big.ljust(5120, b"\0")
    for i in range(10):
        sectors[5 + i] = padded[i * 512:(i + 1) * 512]
    header = struct.pack("<8s16sHHHHH6sIIIIIIIII", bytes.fromhex("D0CF11E0A1B11AE1"), b"\0" * 16, 0x3E, 3,
                         0xFFFE, 9, 6, b"\0" * 6, 0, 1, 1, 0, 4096, 3, 1, END, 0)
    header += struct.pack("<I", 0) + struct.pack("<I", FREE) * 108
    with open(path, "wb") as f:
        f.write(header)
        for i in range(15):
            f.write(sectors[i])


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "dump":
        dump(sys.argv[2])
    elif command == "modify":
        modify(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + command)
