#!/usr/bin/python3
"""Lists the UPnP media servers that GUPnP's control point finds on lo (or
the interface named) within a few seconds, and the top of each one's tree.
Run it where the node runs: inside its network namespace (scripts/run-node
--isolated prints the command).

    tests/dlna/find-media-servers.py [INTERFACE] [SECONDS]
"""
import re
import sys
import time
import urllib.request
import warnings
from html import unescape

import gi

gi.require_version("GUPnP", "1.6")
from gi.repository import GLib, GUPnP  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)
interface = sys.argv[1] if len(sys.argv) > 1 else "lo"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5
CDS = "urn:schemas-upnp-org:service:ContentDirectory:1"


def browse_root(service):
    """The titles of the root's children, by a plain SOAP Browse."""
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            '<u:Browse xmlns:u="%s"><ObjectID>0</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>'
            '<Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>50</RequestedCount>'
            '<SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>' % CDS)
    request = urllib.request.Request(service.get_control_url(), body.encode(), method="POST", headers={
        "Content-Type": 'text/xml; charset="utf-8"', "SOAPACTION": '"%s#Browse"' % CDS})
    with urllib.request.urlopen(request, timeout=10) as answer:
        result = re.search(r"<Result>(.*)</Result>", answer.read().decode(), re.S)
    didl = unescape(result.group(1)) if result else ""
    return [unescape(t) for t in re.findall(r"<dc:title>(.*?)</dc:title>", didl)]


context = GUPnP.Context.new(interface, 0)
point = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaServer:1")
found = []
point.connect("device-proxy-available", lambda cp, device: found.append(device))
point.set_active(True)
end = time.monotonic() + seconds
main = GLib.MainContext.default()
while time.monotonic() < end:
    while main.pending():
        main.iteration(False)
    time.sleep(0.02)

if not found:
    print("No media server found on %s" % interface)
    sys.exit(1)
for device in found:
    print("%s\n  by %s, %s\n  %s" % (device.get_friendly_name(), device.get_manufacturer(), device.get_udn(),
                                     device.get_location()))
    service = device.get_service(CDS)
    if service:
        try:
            for title in browse_root(service):
                print("    " + title)
        except Exception as e:  # a server that does not browse is still listed
            print("    (browse failed: %s)" % e)
