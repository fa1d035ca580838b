#!/usr/bin/env python3
"""Makes the seed inputs of the fuzz targets in tests/fuzz/<target>/ from the project's fixtures
and from a real sftp-server. Run once by hand and commit the result; scripts/fuzz and the corpus
replay of scripts/test only read the files. Inputs a fuzzer found (crash-*, timeout-*, oom-*,
leak-*) live beside the seeds and are never made here."""

import base64
import json
import os
import pathlib
import struct
import subprocess
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests" / "fuzz"
KEYS = ROOT / "tests" / "fixtures" / "ssh-keys"


def u32(n):
    return struct.pack(">I", n)


def string(b):
    return u32(len(b)) + b


def write(target, name, data):
    folder = OUT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / ("seed-" + name)).write_bytes(data if isinstance(data, bytes) else data.encode())


def clear_seeds():
    for folder in OUT.iterdir():
        if folder.is_dir():
            for seed in folder.glob("seed-*"):
                seed.unlink()


# lines: mode byte (bit 0 strips escapes, the rest sets the carry limit), two bytes of piece
# seed, then the stream.
LOG_FORMATS = (
    b"2026-03-02T09:14:01.120Z INFO  [main] Velmora sample service starting\n"
    b"[3/2/26 9:14:05:003 CET] 0000002a SystemOut     E CWWKE0701E: bundle failed\r\n"
    b"[2026-03-02T09:14:06.000+01:00] 00000031 com.ibm.ws.kernel  A CWWKF0011I: server ready\r"
    b"02 Mar 2026 09:14:07:120 [ERROR] [MXServer] BMXAA6713E - The MBO fetch operation failed\n"
    b'{"@timestamp":"2026-03-02T09:14:08Z","level":"WARN","logger":"db","message":"slow\\nquery"}\n'
    b"java.lang.IllegalStateException: broken\n\tat com.example.Main.run(Main.java:42)\n"
    b"\tat com.example.Main.main(Main.java:7)\nCaused by: java.io.IOException: gone\n"
    b"[pod/api-7d9f/api] 2026-03-02T09:14:09.5Z INFO ready\n"
)
ANSI = (
    b"\x1b[31mERROR\x1b[0m colour\n\x1b]0;window title\x07text\n\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\n"
    b"\x1b[3\n\x1b]abc\n\x1b(B\x1b=keypad\x1b[?25l\x1b[2K\rprogress 50%\rprogress 100%\n"
)
BROKEN_UTF8 = b"caf\xe9 \xf0\x9f\x98 \xed\xa0\x80 \xc0\xaf ok \xe2\x82\xac\r\n\xff\xfe\n"


def lines_seeds():
    write("lines", "formats", bytes([0x41, 7, 0]) + LOG_FORMATS)
    write("lines", "ansi", bytes([0x11, 3, 1]) + ANSI)
    write("lines", "ansi-kept", bytes([0x10, 9, 0]) + ANSI)
    write("lines", "utf8", bytes([0x07, 1, 2]) + BROKEN_UTF8)
    write("lines", "crlf-borders", bytes([0x01, 0, 0]) + b"a\r\nb\r\r\n\n\rc\r")
    write("lines", "sample-log", bytes([0xff, 5, 5]) + (ROOT / "scripts" / "sample.log").read_bytes()[:3000])


def settings_seeds():
    write("settings", "golden", (ROOT / "backend" / "tests" / "store" / "golden" / "settings_pretty.json").read_bytes())
    write("settings", "empty-object", "{}")
    write("settings", "not-an-object", "[1, 2, 3]")
    write("settings", "broken", '{"sshProfiles": [{"id": "ssh-0a1b2c3d", "name": "prod"')
    write("settings", "odd-kinds", json.dumps({
        "sshProfiles": None, "clusters": {"x": 1}, "highlightRules": [{"pattern": "ERROR", "regex": True}],
        "filterPresets": 5, "favorites": "no", "knownHosts": {"h:22": "SHA256:abc"}, "tools": [],
        "ui": {"theme": "dark", "fontSize": 13.5, "big": 18446744073709551615, "neg": -9223372036854775808},
        "secrets": {"ssh-1:password": {"enc": "AAAA", "v": "ss-aesgcm1"}}, "session": {"tabs": []},
        "extra": "caf\u00e9 \U0001F600"}, indent=2, ensure_ascii=False))


def headless_seeds():
    calls = [
        {"id": 1, "cmd": "call", "args": {"ch": "stub:echo", "args": ["a", 2, None, {"k": [1.5]}]}},
        {"id": "two", "cmd": "call", "args": {"ch": "stub:fail", "args": ["Couldn't save x: no space"]}},
        {"id": [3], "cmd": "call", "args": {"ch": "stub:throw", "args": ["boom"]}},
        {"id": 4, "cmd": "call", "args": {"ch": "nope", "args": []}},
        {"id": 5, "cmd": "prompt_reply", "args": {"reqId": "r-1", "value": True}},
        {"id": 6, "cmd": "Call", "args": {}},
        {"id": 7, "cmd": "call", "args": {"ch": "stub:echo"}},
    ]
    write("headless", "invocations", "\n".join(json.dumps(c) for c in calls) + "\n")
    harness = [
        '{"harness":"dialog","answer":["/tmp/a.log","/tmp/b.log"]}',
        '{"id":1,"cmd":"call","args":{"ch":"stub:pick","args":[]}}',
        '{"harness":"dialog","answer":"/tmp/out.txt"}',
        '{"id":2,"cmd":"call","args":{"ch":"stub:save","args":[]}}',
        '{"harness":"reload"}',
        '{"id":3,"cmd":"call","args":{"ch":"stub:event","args":["src:status",{"id":"src-1","state":"ended"}]}}',
        '{"harness":"what"}',
        "not json", "[1,2]", "   ", "",
    ]
    write("headless", "harness", "\n".join(harness) + "\n")


def private_key_seeds():
    for path in sorted(KEYS.iterdir()):
        if path.suffix in (".key", ".ppk"):
            write("private_key", path.name, path.read_bytes())


PPK_TYPES = ["ssh-rsa", "ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384"]


def ppk_parts(path):
    lines = path.read_text().splitlines()
    fields, i = {}, 0
    while i < len(lines):
        name, _, value = lines[i].partition(": ")
        if name in ("Public-Lines", "Private-Lines"):
            count = int(value)
            fields[name] = base64.b64decode("".join(lines[i + 1:i + 1 + count]))
            i += count
        else:
            fields[name] = value
        i += 1
    return fields


def ppk_key_seeds():
    for path in sorted(KEYS.glob("*.ppk")):
        fields = ppk_parts(path)
        if fields["Encryption"] != "none":
            continue
        version = int(path.name[3])
        algorithm = fields["PuTTY-User-Key-File-%d" % version]
        comment = fields["Comment"].encode()
        public, private = fields["Public-Lines"], fields["Private-Lines"]
        for encrypted in (0, 1):
            control = (1 if version == 3 else 0) | (encrypted << 1) | (PPK_TYPES.index(algorithm) << 2)
            data = bytes([control, len(comment), len(public) & 0xFF, len(public) >> 8]) + comment + public + private
            write("ppk_key", "%s%s" % (path.stem, "-enc" if encrypted else ""), data)


def agent_seeds():
    blobs = []
    for path in sorted(KEYS.glob("*.pub")):
        kind, text, *comment = path.read_text().split()
        blobs.append((base64.b64decode(text), " ".join(comment).encode() or path.stem.encode()))
    with tempfile.TemporaryDirectory() as folder:
        ca, key = os.path.join(folder, "ca"), os.path.join(folder, "user")
        for name in (ca, key):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", name], check=True)
        subprocess.run(["ssh-keygen", "-q", "-s", ca, "-I", "fuzz", "-n", "root", key + ".pub"], check=True,
                       stderr=subprocess.DEVNULL)
        cert = base64.b64decode(pathlib.Path(key + "-cert.pub").read_text().split()[1])

    def answer(identities):
        body = bytes([12]) + u32(len(identities)) + b"".join(string(b) + string(c) for b, c in identities)
        return string(body)

    write("agent", "identities", answer(blobs[:4]))
    write("agent", "with-certificate", answer([(cert, b"user-cert"), blobs[0]]))
    write("agent", "none", answer([]))
    write("agent", "failure", string(bytes([5])))


def docker_seeds():
    rows = [
        {"Command": "\"/docker-entrypoint.sh nginx -g 'daemon off;'\"", "CreatedAt": "2024-03-01 10:00:00 +0000 UTC",
         "ID": "4f2c0e6e0d1a9b7c", "Image": "nginx:1.25", "Labels": "maintainer=NGINX", "LocalVolumes": "0",
         "Mounts": "", "Names": "web,web-alias", "Networks": "bridge", "Ports": "0.0.0.0:8080->80/tcp",
         "RunningFor": "2 hours ago", "Size": "0B", "State": "running", "Status": "Up 2 hours"},
        {"CreatedAt": "2024-02-28 08:30:12 +0000 UTC", "ID": "9a8b7c6d5e4f", "Image": "postgres:16",
         "Names": "db", "State": "exited", "Status": "Exited (0) 3 days ago"},
    ]
    text = "\n".join(json.dumps(r) for r in rows) + "\r\nWARNING: not a container\n   {\"ID\": 5}\n"
    write("docker_ps", "containers", text)


def pod_seeds():
    pod = {
        "apiVersion": "v1", "kind": "Pod",
        "metadata": {"name": "api-7d9f8c6b5-x2k4q", "namespace": "shop", "labels": {"app": "api", "tier": "web"},
                     "creationTimestamp": "2024-03-01T10:00:00Z"},
        "spec": {"containers": [{"name": "api", "image": "shop/api:1.4"}, {"name": "sidecar"}]},
        "status": {"phase": "Running", "containerStatuses": [
            {"name": "api", "ready": True, "restartCount": 2}, {"name": "sidecar", "ready": False, "restartCount": 0}]},
    }
    write("pod_list", "pods", json.dumps({"apiVersion": "v1", "kind": "List", "items": [pod, {"metadata": {}}]},
                                         indent=4))
    write("pod_list", "no-items", '{"apiVersion":"v1","kind":"List"}')


def name_seeds():
    write("cluster_names", "contexts", "default/api-cluster:6443/admin\n  kind-dev \r\n\nprod\n")
    write("cluster_names", "namespaces", "default kube-system\tshop\u00a0ns openshift-\u2028monitoring")


def token_seeds():
    now = struct.pack("<q", 1700000000)

    def b64url(data):
        return base64.urlsafe_b64encode(data).rstrip(b"=")

    jwt = b".".join([b64url(b'{"alg":"RS256","kid":"k"}'), b64url(b'{"exp":1700003600,"sub":"system:admin"}'),
                     b64url(b"signature")])
    write("token", "jwt", now + jwt)
    access = {"kind": "UserOAuthAccessToken", "expiresIn": 86400, "inactivityTimeoutSeconds": 300,
              "metadata": {"name": "sha256~abc", "creationTimestamp": "2023-11-14T22:13:20Z"}}
    write("token", "access-token", now + b"sha256~Zm9vYmFyYmF6cXV4\n" + json.dumps(access).encode())
    write("token", "never-expires", now + b"sha256~x\n" + json.dumps({"expiresIn": 0}).encode())


def release_seeds():
    base = "https://downloads.velmora.example/velmora/"
    name = "Velmora-2.3.0-linux-x86_64-setup.run"
    digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
    write("release_data", "release", json.dumps({"version": "2.3.0", "installer": base + "2.3.0/" + name,
                                                 "sha256": {name: digest.upper()}, "published": "2026-03-01"}, indent=2))
    write("release_data", "prerelease", json.dumps({"version": " v2.3.0-rc1+42", "installer": base + name,
                                                    "sha256": {name: digest}}))
    write("release_data", "escape", json.dumps({"version": "9.9.9", "installer": base + "../" + name,
                                                "sha256": {name: digest}}))


# SFTP: the replies of a real sftp-server to the requests the listing's client sends, in order.
def sftp_conversation(folder, path):
    server = subprocess.Popen(["/usr/lib/openssh/sftp-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              cwd=folder)
    replies = []

    def exchange(packet):
        server.stdin.write(u32(len(packet)) + packet)
        server.stdin.flush()
        head = server.stdout.read(4)
        body = server.stdout.read(struct.unpack(">I", head)[0])
        replies.append(head + body)
        return body

    exchange(bytes([1]) + u32(3))
    exchange(bytes([200]) + u32(1) + string(b"limits@openssh.com"))
    resolved = exchange(bytes([16]) + u32(2) + string(path))
    if resolved[0] == 104:
        name = resolved[13:13 + struct.unpack(">I", resolved[9:13])[0]]
        handle = exchange(bytes([11]) + u32(3) + string(name))
        if handle[0] == 102:
            handle = handle[9:]
            request = 4
            while exchange(bytes([12]) + u32(request) + string(handle))[0] == 104:
                request += 1
            exchange(bytes([4]) + u32(request + 1) + string(handle))
    server.stdin.close()
    server.wait()
    return replies


def sftp_seeds():
    with tempfile.TemporaryDirectory() as folder:
        logs = pathlib.Path(folder, "logs")
        (logs / "archive").mkdir(parents=True)
        (logs / "app.log").write_text("x" * 10)
        (logs / "caf\u00e9.log").write_text("y")
        os.symlink("app.log", logs / "current.log")
        (pathlib.Path(folder) / "empty").mkdir()
        os.utime(logs / "app.log", (1700000000, 1700000000))
        listing = sftp_conversation(folder, b"logs")
        write("sftp_listing", "logs", bytes([255]) + b"".join(listing))
        write("sftp_listing", "logs-bytewise", bytes([0]) + b"".join(listing))
        write("sftp_listing", "missing", bytes([255]) + b"".join(sftp_conversation(folder, b"nowhere")))
        write("sftp_listing", "empty", bytes([255]) + b"".join(sftp_conversation(folder, b"empty")))
    kinds = {2: 0, 101: 1, 102: 3, 104: 5, 201: 7}
    for number, reply in enumerate(listing):
        write("sftp_packet", "%02d-type-%d" % (number, reply[4]), bytes([kinds[reply[4]]]) + reply[5:])


if __name__ == "__main__":
    clear_seeds()
    for make in (lines_seeds, settings_seeds, headless_seeds, private_key_seeds, ppk_key_seeds, agent_seeds,
                 docker_seeds, pod_seeds, name_seeds, token_seeds, release_seeds, sftp_seeds):
        make()
