#!/usr/bin/env python3
"""Checks the release that make_release.py makes from a built Quillmere.exe, in folders of its own.
Prints what it checked; exits 1 at the first thing that is wrong.

Usage: check_release.py unsigned|signed EXE VERSION HOME_PAGE
  unsigned  two releases in two folders give the same zip, byte for byte; the zip holds exactly the
            program and the guide, in that order, with one fixed time and Windows' attributes; the
            guide is UTF-8 with a BOM and CRLF line ends, filled in, and quotes the program's texts
            as it shows them; SHA256SUMS checks, and the release says it is unsigned
  signed    with a throwaway certificate and key (openssl): osslsigncode verifies the signed
            program against the certificate, and removing the signature gives back EXE byte for
            byte; the password is in no output and on no command line; a time-stamp server that
            cannot be reached (on this machine) fails the release
"""

import codecs
import os
import re
import secrets
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

PACKAGING = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(PACKAGING))
MAKE_RELEASE = os.path.join(PACKAGING, "make_release.py")
EXE_NAME, GUIDE_NAME = "Quillmere.exe", "使用说明.txt"
# What make_release.py reads from the environment: cleared, so that no setting of the maintainer's
# reaches a release made here.
RELEASE_VARIABLES = ("SIGN_PKCS12", "SIGN_PASSWORD_FILE", "SIGN_TIMESTAMP_URL", "SOURCE_DATE_EPOCH")
# Texts of app/texts.h that players never see: names of controls, the hidden menu top, the column
# of zero width, the box of a broken program.
UNSEEN = {"kRegionListName", "kTimerName", "kDatagramName", "kEditName", "kMenuTop", "kColumnHost",
          "kFatalCodePrefix", "kFatalIndexOutOfRange", "kFatalOutOfMemory", "kFatalNoMainWindow"}


def expect(condition, what):
    print(("ok    " if condition else "WRONG ") + what)
    if not condition:
        sys.exit(1)


def release(exe, version, home_page, out, cwd, signing=None, path=None):
    """Runs make_release.py from cwd; returns its exit status and everything it printed."""
    env = {k: v for k, v in os.environ.items() if k not in RELEASE_VARIABLES}
    env.update(signing or {})
    if path:
        env["PATH"] = path + os.pathsep + env["PATH"]
    result = subprocess.run([sys.executable, MAKE_RELEASE, exe, version, home_page, out], cwd=cwd,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def zip_name(version):
    return "Quillmere-%s-win32.zip" % version


def sums_check(out, version):
    files = sorted(os.listdir(out))
    expect(files == sorted([EXE_NAME, zip_name(version), "SHA256SUMS"]),
           "%s holds the exe, the zip and SHA256SUMS, nothing else: %s" % (out, ", ".join(files)))
    lines = open(os.path.join(out, "SHA256SUMS"), encoding="ascii").read().splitlines()
    names = [line.split("  ", 1)[1] for line in lines]
    checked = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=out,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    expect(names == [EXE_NAME, zip_name(version)] and checked.returncode == 0,
           "SHA256SUMS: the exe and the zip, and sha256sum --check passes: %s" %
           checked.stdout.strip().replace("\n", "; "))


def program_texts():
    """{name: readable text} of every text of app/texts.h that players see, decoded from its GBK
    bytes."""
    header = open(os.path.join(SOURCE, "app", "texts.h"), encoding="utf-8").read()
    literal = r'"(?:[^"\\]|\\.)*"'
    texts = {}
    for name, body in re.findall(r"std::string_view (k\w+) =\s*//[^\n]*\n((?:\s*%s)+);" % literal,
                                 header):
        escaped = "".join(piece[1:-1] for piece in re.findall(literal, body))
        texts[name] = codecs.escape_decode(escaped.encode("ascii"))[0].decode("gbk")
    declared = re.findall(r"std::string_view (k\w+) =", header)
    expect(sorted(texts) == sorted(declared), "read all %d texts of app/texts.h" % len(declared))
    return {name: text for name, text in texts.items() if name not in UNSEEN}


def check_unsigned(exe, version, home_page, work):
    first, second = os.path.join(work, "a", "dist"), os.path.join(work, "another", "folder", "dist")
    os.makedirs(os.path.dirname(second))
    status, output = release(exe, version, home_page, first, work)
    print(output, end="")
    expect(status == 0, "release in %s" % first)
    said = [line for line in output.splitlines() if "unsigned" in line]
    expect(len(said) == 1, "says it is unsigned, in one line: %s" % said)
    status, _ = release(exe, version, home_page, second, os.path.dirname(second))
    expect(status == 0, "release in %s" % second)
    archives = [open(os.path.join(out, zip_name(version)), "rb").read() for out in (first, second)]
    expect(archives[0] == archives[1], "the two zips are identical: %d bytes" % len(archives[0]))

    with zipfile.ZipFile(os.path.join(first, zip_name(version))) as archive:
        entries = archive.infolist()
        expect([e.filename for e in entries] == [EXE_NAME, GUIDE_NAME],
               "holds exactly %s and %s, in that order" % (EXE_NAME, GUIDE_NAME))
        try:
            stamp = int(subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                                       capture_output=True, text=True, check=True).stdout)
        except (OSError, subprocess.CalledProcessError, ValueError):
            stamp = 315532800  # no history: 1980-01-01, the first time a zip can hold
        when = time.gmtime(stamp - stamp % 2)[:6]
        expect(all(e.date_time == when for e in entries),
               "every entry dated %04d-%02d-%02d %02d:%02d:%02d (the last commit)" % when)
        expect(all(e.create_system == 0 and e.external_attr == 0x20 for e in entries),
               "made as on Windows, with the archive attribute only")
        expect(entries[1].flag_bits & 0x800, "the guide's name is flagged UTF-8")
        program = open(exe, "rb").read()
        expect(archive.read(EXE_NAME) == program and
               open(os.path.join(first, EXE_NAME), "rb").read() == program,
               "%s in the zip and beside it is the build's, unchanged" % EXE_NAME)
        guide = archive.read(GUIDE_NAME)

    expect(guide.startswith(b"\xef\xbb\xbf"), "the guide starts with the UTF-8 BOM")
    text = guide[3:].decode("utf-8")
    expect(not re.search(r"\r(?!\n)|(?<!\r)\n", text) and text.endswith("\r\n"),
           "the guide's %d lines all end in CRLF" % text.count("\r\n"))
    expect("Quillmere %s" % version in text and home_page in text and zip_name(version) in text
           and "@" not in text, "the guide names version %s, the home page and the zip" % version)
    lines = text.split("\r\n")
    missing = [(name, piece) for name, readable in program_texts().items()
               for piece in readable.split("\r\n") if piece and not any(piece in l for l in lines)]
    expect(not missing, "the guide quotes every text players see: missing %s" % missing)
    sums_check(first, version)


def make_certificate(folder, password):
    """A self-signed code-signing certificate and its key in a PKCS#12 file with the password,
    which is kept in a file of its own."""
    password_file = os.path.join(folder, "password")
    with open(password_file, "w") as f:
        f.write(password + "\n")
    certificate, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    pkcs12 = os.path.join(folder, "signer.p12")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=Quillmere release test", "-addext",
                    "extendedKeyUsage=codeSigning", "-keyout", key, "-out", certificate],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", certificate,
                    "-out", pkcs12, "-passout", "file:" + password_file],
                   check=True, capture_output=True)
    return certificate, pkcs12, password_file


def recording_osslsigncode(folder, log):
    """A folder with an osslsigncode that writes its command line to log, then runs the real one."""
    real = shutil.which("osslsigncode")
    expect(real is not None, "osslsigncode is installed: %s" % real)
    os.makedirs(folder)
    wrapper = os.path.join(folder, "osslsigncode")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' % (log, real))
    os.chmod(wrapper, stat.S_IRWXU)
    return folder


def check_signed(exe, version, home_page, work):
    password = "pw-" + secrets.token_hex(12)
    certificate, pkcs12, password_file = make_certificate(work, password)
    log = os.path.join(work, "command-lines")
    wrappers = recording_osslsigncode(os.path.join(work, "bin"), log)
    out = os.path.join(work, "signed", "dist")
    signing = {"SIGN_PKCS12": pkcs12, "SIGN_PASSWORD_FILE": password_file}
    status, output = release(exe, version, home_page, out, work, signing, wrappers)
    print(output, end="")
    expect(status == 0, "signed release in %s" % out)
    signed = os.path.join(out, EXE_NAME)
    verified = subprocess.run(["osslsigncode", "verify", "-CAfile", certificate, "-in", signed],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    expect(verified.returncode == 0 and "Signature verification: ok" in verified.stdout,
           "osslsigncode verify accepts the signed %s against the certificate" % EXE_NAME)
    expect(re.search(r"Message digest algorithm\s*:\s*SHA256", verified.stdout) and
           "Text description: Quillmere" in verified.stdout and
           "URL description: " + home_page in verified.stdout,
           "SHA-256 digest, description Quillmere, address %s" % home_page)
    unsigned = os.path.join(work, "removed.exe")
    subprocess.run(["osslsigncode", "remove-signature", "-in", signed, "-out", unsigned],
                   check=True, capture_output=True)
    expect(open(unsigned, "rb").read() == open(exe, "rb").read(),
           "without its signature it is the build's %s, byte for byte" % EXE_NAME)
    with zipfile.ZipFile(os.path.join(out, zip_name(version))) as archive:
        expect(archive.read(EXE_NAME) == open(signed, "rb").read(),
               "the zip holds the signed %s" % EXE_NAME)
    sums_check(out, version)

    # A time-stamp server on this machine that refuses the connection: a bound port, not listening.
    with socket.socket() as closed:
        closed.bind(("127.0.0.1", 0))
        url = "http://127.0.0.1:%d/" % closed.getsockname()[1]
        signing["SIGN_TIMESTAMP_URL"] = url
        status, failed = release(exe, version, home_page, os.path.join(work, "stamped"), work,
                                 signing, wrappers)
    expect(status != 0, "a time-stamp server that cannot be reached fails the release")
    commands = open(log).read()
    expect("-ts " + url in commands, "the time stamp is asked of %s (RFC 3161)" % url)
    expect(password not in output + failed + commands and "-readpass " + password_file in commands,
           "the password is in no output and on no command line (osslsigncode reads its file)")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("unsigned", "signed"):
        sys.exit(__doc__)
    mode, exe, version, home_page = sys.argv[1:]
    exe = os.path.abspath(exe)
    work = tempfile.mkdtemp(prefix="quillmere-release.")
    try:
        (check_unsigned if mode == "unsigned" else check_signed)(exe, version, home_page, work)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
