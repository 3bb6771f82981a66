#!/usr/bin/env python3
"""Makes the release of Quillmere.exe in OUT: Quillmere-VERSION-win32.zip, which holds
Quillmere.exe and its guide for players, 使用说明.txt; the Quillmere.exe that went into it; and
SHA256SUMS, with a line for each of the two (sha256sum's format). Prints what it wrote.

Usage: make_release.py EXE VERSION HOME_PAGE OUT
  EXE        the program as built (it is copied, never changed)
  VERSION    the project's version, for the file names and the guide
  HOME_PAGE  the project's home page, for the guide and the signature

Signing, set in the environment (the make variables of the same names):
  SIGN_PKCS12         certificate and key (PKCS#12); without it the release is unsigned
  SIGN_PASSWORD_FILE  the file holding its password, which osslsigncode reads itself: the
                      password is on no command line and is never printed
  SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)

The same commit gives the same zip in any folder: fixed order, attributes and times. The time is
SOURCE_DATE_EPOCH when set, else that of the source's last commit, else 1980-01-01 (the first
time a zip can hold).
"""

import glob
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile

PRODUCT = "Quillmere"
EXE_NAME = PRODUCT + ".exe"
GUIDE_NAME = "使用说明.txt"
SUMS_NAME = "SHA256SUMS"
PACKAGING = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(PACKAGING))
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC
ARCHIVE_ATTRIBUTE = 0x20  # what Windows gives a new file


def zip_name(version):
    return "%s-%s-win32.zip" % (PRODUCT, version)


def release_time():
    """Seconds since 1970 for every entry of the zip (see above)."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return max(int(os.environ["SOURCE_DATE_EPOCH"]), ZIP_EPOCH)
    try:
        stamp = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return max(int(stamp), ZIP_EPOCH)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return ZIP_EPOCH


def guide(version, home_page):
    """The guide's bytes: UTF-8 with a BOM and CRLF line ends, so that Notepad on any Windows shows
    it. Its source is kept with plain line ends."""
    with open(os.path.join(PACKAGING, GUIDE_NAME + ".in"), encoding="utf-8") as source:
        text = source.read()
    text = text.replace("@VERSION@", version).replace("@HOME_PAGE@", home_page)
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def sign(unsigned, signed, home_page):
    """Signs unsigned into signed with the maintainer's certificate: SHA-256, the product's name and
    home page, a time stamp when a server is given."""
    pkcs12 = os.environ["SIGN_PKCS12"]
    password_file = os.environ.get("SIGN_PASSWORD_FILE", "")
    if not password_file:
        sys.exit("SIGN_PKCS12 needs SIGN_PASSWORD_FILE, the file that holds its password")
    command = ["osslsigncode", "sign", "-pkcs12", pkcs12, "-readpass", password_file,
               "-h", "sha256", "-n", PRODUCT, "-i", home_page]
    timestamp_url = os.environ.get("SIGN_TIMESTAMP_URL", "")
    if timestamp_url:
        command += ["-ts", timestamp_url]
    command += ["-in", unsigned, "-out", signed]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        if os.path.exists(signed):
            os.remove(signed)
        sys.stderr.write(result.stdout)
        sys.exit("signing %s with %s failed" % (EXE_NAME, pkcs12))
    return "signed with %s (SHA-256, %s)" % (
        pkcs12, "time stamp from " + timestamp_url if timestamp_url else "no time stamp")


def write_zip(path, entries, when):
    """A zip of (name, bytes) entries in this order, each with the time when, made as on Windows
    (MS-DOS attributes, the archive bit) and compressed at level 9. A name outside ASCII is stored
    in UTF-8 with the flag that says so (zipfile sets it), which Explorer honours."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, time.gmtime(when)[:6])
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            info.external_attr = ARCHIVE_ATTRIBUTE
            archive.writestr(info, data, compresslevel=9)


def sha256(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def shown(path):
    relative = os.path.relpath(path)
    return path if relative.startswith("..") else relative


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    exe, version, home_page, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    archive = os.path.join(out, zip_name(version))
    for stale in glob.glob(os.path.join(glob.escape(out), zip_name("*"))):
        if stale != archive:
            os.remove(stale)

    released = os.path.join(out, EXE_NAME)
    if os.environ.get("SIGN_PKCS12"):
        how = sign(exe, released + ".part", home_page)
        os.replace(released + ".part", released)
    else:
        shutil.copyfile(exe, released + ".part")
        os.replace(released + ".part", released)
        how = "unsigned (no SIGN_PKCS12 given)"

    with open(released, "rb") as program:
        entries = [(EXE_NAME, program.read()), (GUIDE_NAME, guide(version, home_page))]
    write_zip(archive + ".part", entries, release_time())
    os.replace(archive + ".part", archive)

    sums = os.path.join(out, SUMS_NAME)
    with open(sums + ".part", "w", encoding="ascii", newline="\n") as part:
        for name in (EXE_NAME, zip_name(version)):
            part.write("%s  %s\n" % (sha256(os.path.join(out, name)), name))
    os.replace(sums + ".part", sums)

    print("%s %s" % (EXE_NAME, how))
    print("%s: %s and %s" % (shown(archive), EXE_NAME, GUIDE_NAME))
    print("%s:" % shown(sums))
    with open(sums, encoding="ascii") as lines:
        sys.stdout.write(lines.read())


if __name__ == "__main__":
    main()
