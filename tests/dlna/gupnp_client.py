#!/usr/bin/python3
"""GUPnP's control point against the media server, on the isolated loopback
(run by gupnp-suite.sh). Every Browse and Search answer goes through
GUPnP-AV's DIDL-Lite parser. Exits 1 with the failures named."""
import argparse
import subprocess
import sys
import time
import urllib.request
import warnings

import gi

gi.require_version("GUPnP", "1.6")
gi.require_version("GUPnPAV", "1.0")
from gi.repository import GLib, GObject, GUPnP, GUPnPAV  # noqa: E402

# Older calls of the bindings (Context.new, get_artist) still do what is asked.
warnings.simplefilter("ignore", DeprecationWarning)

CDS = "urn:schemas-upnp-org:service:ContentDirectory"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def discover(timeout=30):
    context = GUPnP.Context.new("lo", 0)
    cp = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaServer:1")
    found = []
    loop = GLib.MainLoop()

    def available(_cp, proxy):
        if proxy.get_friendly_name().startswith("Selvix Vorov ("):
            found.append(proxy)
            loop.quit()

    cp.connect("device-proxy-available", available)
    cp.set_active(True)
    GLib.timeout_add_seconds(timeout, loop.quit)
    loop.run()
    return context, cp, (found[0] if found else None)


class Server:
    def __init__(self, device):
        self.cds = device.get_service(CDS + ":1")
        self.device = device

    def call(self, name, args, outs):
        names = list(args.keys())
        values = []
        for v in args.values():
            gv = GObject.Value()
            if isinstance(v, int):
                gv.init(GObject.TYPE_UINT)
                gv.set_uint(v)
            else:
                gv.init(GObject.TYPE_STRING)
                gv.set_string(v)
            values.append(gv)
        action = GUPnP.ServiceProxyAction.new_from_list(name, names, values)
        self.cds.call_action(action, None)
        types = [GObject.TYPE_STRING if o == "Result" else GObject.TYPE_UINT for o in outs]
        ok, result = action.get_result_list(outs, types)
        return dict(zip(outs, result))

    def parse(self, didl, returned):
        """Every object of a DIDL-Lite document, as GUPnP-AV reads it (which
        refuses a document without objects: an empty page is not read, as
        GUPnP's own control points do)."""
        if returned == 0:
            return []
        parser = GUPnPAV.DIDLLiteParser()
        objects = []
        parser.connect("object-available", lambda _p, o: objects.append(o))
        if not parser.parse_didl(didl):
            raise ValueError("DIDL-Lite refused")
        return objects

    def browse(self, object_id, start=0, count=0, sort="", flag="BrowseDirectChildren"):
        r = self.call("Browse", {"ObjectID": object_id, "BrowseFlag": flag, "Filter": "*",
                                 "StartingIndex": start, "RequestedCount": count, "SortCriteria": sort},
                      ["Result", "NumberReturned", "TotalMatches", "UpdateID"])
        objects = self.parse(r["Result"], r["NumberReturned"])
        return objects, r["NumberReturned"], r["TotalMatches"]

    def search(self, container, criteria, start=0, count=0):
        r = self.call("Search", {"ContainerID": container, "SearchCriteria": criteria, "Filter": "*",
                                 "StartingIndex": start, "RequestedCount": count, "SortCriteria": ""},
                      ["Result", "NumberReturned", "TotalMatches", "UpdateID"])
        return self.parse(r["Result"], r["NumberReturned"]), r["NumberReturned"], r["TotalMatches"]


def child(server, parent, title):
    objects, _, _ = server.browse(parent)
    for o in objects:
        if o.get_title() == title:
            return o
    return None


def res_uri(item):
    resources = item.get_resources()
    return resources[0].get_uri() if resources else ""


def get(url, headers=None, method="GET"):
    req = urllib.request.Request(url, headers=headers or {}, method=method)
    with urllib.request.urlopen(req, timeout=30) as answer:
        return answer.status, dict(answer.headers), answer.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--web", required=True)
    args = ap.parse_args()

    context, cp, device = discover()
    if not check(device is not None, "the control point finds the media server by SSDP"):
        return 1
    check(device.get_friendly_name() == "Selvix Vorov (Home)", "its name: " + device.get_friendly_name())
    server = Server(device)

    # The node learns of its peers and fetches their lists: wait for them.
    deadline = time.time() + 60
    titles = []
    while time.time() < deadline:
        objects, _, _ = server.browse("0")
        titles = [o.get_title() for o in objects]
        if {"Kitchen", "Study", "<&]]>\u00ff", "Home"} <= set(titles):
            break
        time.sleep(0.5)
    check(titles[:1] == ["All nodes"] and {"Kitchen", "Study", "<&]]>\u00ff", "Home"} <= set(titles),
          "the root shows All nodes and a folder per node, hostile names as sent: %r" % titles)

    # A node with three peers, down to a track.
    kitchen = child(server, "0", "Kitchen")
    artists = child(server, kitchen.get_id(), "Artists")
    artist_list, _, artist_total = server.browse(artists.get_id(), 0, 5)
    albums, _, _ = server.browse(artist_list[0].get_id())
    tracks, _, _ = server.browse(albums[0].get_id())
    check(len(tracks) > 0 and tracks[0].get_upnp_class() == "object.item.audioItem.musicTrack",
          "Kitchen > Artists > %s > %s > %s" % (artist_list[0].get_title(), albums[0].get_title(),
                                                tracks[0].get_title() if tracks else None))
    check(bool(tracks[0].get_artist()) and bool(tracks[0].get_album()), "a track has its artist and album")
    info = tracks[0].get_resources()[0].get_protocol_info()
    check(info.get_protocol() == "http-get" and info.get_dlna_operation() & GUPnPAV.DLNAOperation.RANGE != 0,
          "its res lets a player seek by bytes: " + info.to_string())

    # 10,000 tracks in pages of 500.
    all_tracks = child(server, kitchen.get_id(), "All tracks")
    seen, start, total = set(), 0, None
    while True:
        page, returned, total = server.browse(all_tracks.get_id(), start, 500)
        seen.update(o.get_id() for o in page)
        if returned == 0:
            break
        start += returned
    check(total == 10000 and len(seen) == 10000, "All tracks pages through %d of %s tracks" % (len(seen), total))
    page, returned, total = server.browse(all_tracks.get_id(), 0, 0)
    check(0 < returned < total, "RequestedCount 0 is served a page at a time: %d of %d" % (returned, total))

    # Search, folded: "bjork" finds "Björk".
    home = child(server, "0", "Home")
    found, _, total = server.search("0", 'upnp:class derivedfrom "object.item.audioItem" and upnp:artist contains "bjork"')
    check(total >= 1 and all("bj" in o.get_artist().lower() for o in found) and "Björk" in [o.get_artist() for o in found],
          "search over every node finds Björk by \"bjork\": %d" % total)
    found, _, total = server.search(home.get_id(), 'upnp:artist contains "BJORK"')
    check(total == 1 and found[0].get_title() == "Jóga", "search in one node's folder: %d" % total)
    found, _, _ = server.search(home.get_id(), 'dc:title = "&" or upnp:artist = "<"')
    check(len(found) == 1 and found[0].get_title() == "&" and found[0].get_artist() == "<"
          and found[0].get_album() == "]]>", "hostile tags come back as the same text: %r" %
          [(o.get_title(), o.get_artist(), o.get_album()) for o in found])

    # Play: ffmpeg whole and from a seek point; exact ranges with curl.
    home_tracks, _, _ = server.browse(child(server, home.get_id(), "All tracks").get_id())
    joga = [t for t in home_tracks if t.get_title() == "Jóga"][0]
    url = res_uri(joga)
    for seek in ([], ["-ss", "2"]):
        r = subprocess.run(["ffmpeg", "-v", "error", "-nostdin"] + seek + ["-i", url, "-f", "null", "-"],
                           capture_output=True, timeout=60)
        check(r.returncode == 0 and not r.stderr, "ffmpeg plays the track %s" % ("from 2 s" if seek else "whole"))
    status, headers, whole = get(url)
    token = url.rsplit("/", 1)[1]
    for base in (url, args.web + "/stream/self/" + token):
        for asked, first, last in (("0-1", 0, 1), ("100-199", 100, 199), ("-500", len(whole) - 500, len(whole) - 1)):
            r = subprocess.run(["curl", "-s", "-H", "Range: bytes=" + asked, "-H", "Host: 127.0.0.1:9080",
                                "-o", "-", "-w", "%{http_code}", base], capture_output=True, timeout=60)
            body, code = r.stdout[:-3], r.stdout[-3:]
            check(code == b"206" and body == whole[first:last + 1],
                  "curl bytes=%s of %s: %s, %d bytes" % (asked, "/stream" if "stream" in base else "/media", code, len(body)))
    status, headers, body = get(url, {"getcontentFeatures.dlna.org": "1", "transferMode.dlna.org": "Streaming"}, "HEAD")
    check(status == 200 and body == b"" and headers.get("Content-Length") == str(len(whole))
          and "DLNA.ORG_OP=01" in headers.get("contentFeatures.dlna.org", ""),
          "HEAD answers like GET without the body, with the DLNA headers")

    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
