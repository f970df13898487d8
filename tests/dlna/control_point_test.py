#!/usr/bin/python3
"""The media server seen by GUPnP's control point, a client no one here wrote.

Run inside scripts/isolated (the CTest test does): a selvix-node serves the
sample library; GUPnP's context on lo finds it by SSDP, reads its
description and SCPDs, subscribes to its events; a raw control point checks
GENA's renewals and refusals; a second node comes and goes (SystemUpdateID
is evented); stopping says goodbye; the UUID outlives a restart; an M-SEARCH
flood from 127.0.0.2 gets bounded answers while GUPnP still finds the
server; --no-dlna turns it off.

    tests/dlna/control_point_test.py NODE_BINARY SAMPLE_LIBRARY
Exit status 0 when every check holds, 1 otherwise, 77 when not isolated.
"""
import http.client
import http.server
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The environment alone is no proof (it is inherited): it must name the
# namespace this process is in, as scripts/isolated sets it.
if (os.environ.get("SELVIX_ISOLATED") != "1"
        or os.environ.get("SELVIX_NETNS") != os.readlink("/proc/self/ns/net")):
    print("needs scripts/isolated (network namespace)")
    sys.exit(77)

import gi

gi.require_version("GUPnP", "1.6")
from gi.repository import GLib, GObject, GUPnP  # noqa: E402

NODE, LIBRARY = sys.argv[1], sys.argv[2]
MEDIA_SERVER = "urn:schemas-upnp-org:device:MediaServer:1"
CDS = "urn:schemas-upnp-org:service:ContentDirectory:1"
CMS = "urn:schemas-upnp-org:service:ConnectionManager:1"
NAME = "Kitchen <&> ]]> \u00e9"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def pump(until, seconds):
    """Runs GLib's main context until `until()` holds or `seconds` pass."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if until():
            return True
        # Everything waiting at once: a flood leaves thousands of datagrams.
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)
    return until()


class Node:
    def __init__(self, home, *extra, name=NAME, share=LIBRARY, settings=""):
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, "selvix.ini"), "w", encoding="utf-8") as f:
            f.write("[SelvixShare]\nfriendlyname=%s\n%s" % (name, settings))
        self.home = home
        self.log = open(os.path.join(home, "output"), "w+")
        self.process = subprocess.Popen(
            [NODE, "--share", share, "--node-dir", home, "--no-web",
             "--clock-skew-file", os.path.join(home, "skew"), *extra],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.wait_for_line("Media server")

    def output(self):
        self.log.flush()
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_line(self, text, seconds=15):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if text in self.output():
                return True
            time.sleep(0.05)
        return False

    def skew(self, seconds):
        with open(os.path.join(self.home, "skew"), "w") as f:
            f.write("%d\n" % seconds)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        out = self.output()
        # Also what a sanitizer build has to say.
        check(self.process.returncode == 0 and "Sanitizer" not in out and "runtime error" not in out,
              "the node in %s ends cleanly" % os.path.basename(self.home))


class ControlPoint:
    """GUPnP's control point for media servers on lo."""

    def __init__(self):
        self.context = GUPnP.Context.new("lo", 0)
        self.point = GUPnP.ControlPoint.new(self.context, MEDIA_SERVER)
        self.found, self.gone = [], []
        self.point.connect("device-proxy-available", lambda cp, d: self.found.append(d))
        self.point.connect("device-proxy-unavailable", lambda cp, d: self.gone.append(d.get_udn()))
        self.point.set_active(True)

    def ours(self, seconds=10):
        pump(lambda: any(d.get_friendly_name().startswith("Selvix Vorov (") for d in self.found), seconds)
        for d in self.found:
            if d.get_friendly_name().startswith("Selvix Vorov ("):
                return d
        return None


def introspect(service):
    result = {}

    def done(proxy, res):
        try:
            result["info"] = proxy.introspect_finish(res)
        except GLib.Error as e:
            result["error"] = e.message
    service.introspect_async(None, done)
    pump(lambda: result, 10)
    return result.get("info")


class Subscriber(http.server.BaseHTTPRequestHandler):
    """Receives NOTIFYs for the raw GENA checks."""
    received = []

    def do_NOTIFY(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        Subscriber.received.append((self.headers.get("SID"), self.headers.get("SEQ"), body.decode()))
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def gena(port, method, headers, path="/event/ContentDirectory"):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    c.request(method, path, headers=headers)
    r = c.getresponse()
    r.read()
    c.close()
    return r.status, {k.upper(): v for k, v in r.getheaders()}


def m_search(sock, st="ssdp:all", mx=1):
    sock.sendto(("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                 "MX: %d\r\nST: %s\r\n\r\n" % (mx, st)).encode(), ("239.255.255.250", 1900))


def collect(sock, seconds):
    got, end = [], time.monotonic() + seconds
    while time.monotonic() < end:
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            got.append(sock.recv(4096).decode(errors="replace"))
        except socket.timeout:
            pass
    return got


def udp_from(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(address))
    return s


def main():
    work = tempfile.mkdtemp(prefix="dlna-cp-")
    home = os.path.join(work, "a")
    node = Node(home)
    try:
        cp = ControlPoint()
        # Discovery, and the description as GUPnP reads it.
        device = cp.ours()
        if not check(device is not None, "GUPnP finds the media server by SSDP"):
            return
        check(device.get_friendly_name() == "Selvix Vorov (%s)" % NAME,
              "the hostile name comes back as the same text: " + device.get_friendly_name())
        check(device.get_manufacturer() == "Selvix Vorov", "the manufacturer")
        udn = device.get_udn()
        with open(os.path.join(home, "dlna-uuid")) as f:
            check(udn == "uuid:" + f.read().strip(), "the UDN is the UUID kept in the node directory")
        port = int(device.get_location().split(":")[2].split("/")[0])
        check(device.get_location() == "http://127.0.0.1:%d/description.xml" % port, "the LOCATION on lo")
        check("Media server \"Selvix Vorov (" in node.output() and "on at http://127.0.0.1:" in node.output(),
              "the log says where it listens")
        status = subprocess.run([NODE, "status", "--node-dir", home], capture_output=True, text=True).stdout
        check("Media server: Selvix Vorov (" in status and "on at http://127.0.0.1:%d/" % port in status,
              "status says where it listens")

        # Both SCPDs, read by GUPnP's introspection.
        for service_type, actions in ((CDS, {"Browse", "Search", "GetSearchCapabilities", "GetSortCapabilities",
                                             "GetSystemUpdateID"}),
                                      (CMS, {"GetProtocolInfo", "GetCurrentConnectionIDs",
                                             "GetCurrentConnectionInfo"})):
            service = device.get_service(service_type)
            info = introspect(service) if service else None
            names = {a.name for a in info.list_actions()} if info else set()
            check(actions <= names, "the SCPD of %s lists %s" % (service_type.split(":")[3], sorted(actions)))

        # GENA through GUPnP: the initial event carries SystemUpdateID.
        cds = device.get_service(CDS)
        values = []
        cds.add_notify("SystemUpdateID", GObject.TYPE_UINT, lambda proxy, var, value: values.append(value))
        cds.set_subscribed(True)
        check(pump(lambda: values, 10), "GUPnP's subscription gets the initial event")
        first_id = values[0] if values else 0

        # GENA by hand: initial event, renewal, refusals, unsubscription.
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Subscriber)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        callback = "<http://127.0.0.1:%d/cb>" % server.server_address[1]
        st, h = gena(port, "SUBSCRIBE", {"CALLBACK": callback, "NT": "upnp:event", "TIMEOUT": "Second-120"})
        check(st == 200 and h.get("SID", "").startswith("uuid:") and h.get("TIMEOUT") == "Second-120",
              "SUBSCRIBE: 200 with a SID and the timeout asked for")
        sid = h.get("SID")
        pump(lambda: any(r[0] == sid for r in Subscriber.received), 5)
        initial = [r for r in Subscriber.received if r[0] == sid]
        check(initial and initial[0][1] == "0" and "<SystemUpdateID>" in initial[0][2],
              "the initial NOTIFY has SEQ 0 and SystemUpdateID")
        st, h = gena(port, "SUBSCRIBE", {"SID": sid, "TIMEOUT": "Second-300"})
        check(st == 200 and h.get("TIMEOUT") == "Second-300", "a renewal: 200 and the new timeout")
        st, _ = gena(port, "SUBSCRIBE", {"CALLBACK": "<http://127.0.0.2:9/cb>", "NT": "upnp:event"})
        check(st == 412, "a callback on another address is refused (412)")
        st, _ = gena(port, "SUBSCRIBE", {"SID": sid, "NT": "upnp:event", "CALLBACK": callback})
        check(st == 400, "SID with NT and CALLBACK is a bad request (400)")
        st, h = gena(port, "SUBSCRIBE", {"CALLBACK": callback, "NT": "upnp:event"}, "/event/ConnectionManager")
        cms_sid = h.get("SID")
        pump(lambda: any(r[0] == cms_sid for r in Subscriber.received), 5)
        cms = [r for r in Subscriber.received if r[0] == cms_sid]
        check(st == 200 and cms and "<SourceProtocolInfo>http-get:*:audio/mpeg:" in cms[0][2],
              "ConnectionManager's initial event carries SourceProtocolInfo")
        st, _ = gena(port, "UNSUBSCRIBE", {"SID": sid})
        check(st == 200, "UNSUBSCRIBE: 200")
        st, _ = gena(port, "SUBSCRIBE", {"SID": sid})
        check(st == 412, "renewing an ended subscription: 412")
        server.shutdown()

        # A second node comes and goes: SystemUpdateID changes, and is evented.
        other = Node(os.path.join(work, "b"), "--no-dlna", name="Neighbour")
        check("Media server: off" in other.output(), "--no-dlna: the log says the media server is off")
        check(pump(lambda: values and values[-1] != first_id, 30), "a node that came is evented")
        came_id = values[-1] if values else 0
        other.stop()
        node.skew(3600)  # the node's clock runs on: the silent neighbour is swept
        check(pump(lambda: values and values[-1] != came_id, 60), "a node that left is evented")
        node.skew(0)
        cds.set_subscribed(False)

        # An M-SEARCH flood from 127.0.0.2: its answers are bounded, and a new
        # control point still finds the server meanwhile.
        flooder = udp_from("127.0.0.2")
        started = time.monotonic()
        stop_flood = threading.Event()

        def flood():
            while not stop_flood.is_set() and time.monotonic() - started < 3:
                for _ in range(50):
                    m_search(flooder)
                time.sleep(0.025)
        t = threading.Thread(target=flood)
        t.start()
        fresh = ControlPoint()
        found = fresh.ours(8) is not None
        stop_flood.set()
        t.join()
        answers = collect(flooder, 1.5)
        elapsed = time.monotonic() - started
        check(found, "another control point finds the server during the flood")
        check(len(answers) <= 20 + 10 * elapsed + 1,
              "the flooder got %d answers in %.1f s (at most 20 + 10 a second)" % (len(answers), elapsed))

        # Stopping says goodbye: the control point drops it at once.
        node.stop()
        check(pump(lambda: udn in cp.gone, 5), "ssdp:byebye makes it disappear when the node stops (%s)" % cp.gone)

        # The UUID outlives a restart.
        node = Node(home)
        again = ControlPoint().ours()
        check(again is not None and again.get_udn() == udn, "the same UUID after a restart")
        node.stop()

        # --no-dlna and dlna=0: nothing answers.
        for extra, settings in ((["--no-dlna"], ""), ([], "dlna=0\n")):
            off = Node(os.path.join(work, "off%d" % len(extra)), *extra, name="Off", settings=settings)
            probe = udp_from("127.0.0.1")
            m_search(probe)
            check("Media server: off" in off.output() and not collect(probe, 1.5),
                  "%s: no answer to M-SEARCH" % (extra[0] if extra else settings.strip()))
            off.stop()
        node = None
    finally:
        if node is not None and node.process.poll() is None:
            node.stop()
        shutil.rmtree(work, ignore_errors=True)


main()
print("%d failed" % len(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
