"""A ContentDirectory Browse over plain HTTP, for the benchmarks that ask
the node's media server and minidlna the same questions.

    python3 bench/upnp_browse.py total PORT CONTROL_PATH OBJECT_ID
prints the container's TotalMatches (-1 when there is no answer);
    python3 bench/upnp_browse.py wait PORT CONTROL_PATH OBJECT_ID COUNT SECONDS
asks ten times a second until it holds COUNT items, and fails after SECONDS."""
import re
import socket
import sys
import time

CDS = "urn:schemas-upnp-org:service:ContentDirectory:1"


def browse(port, path, object_id, start, count=500, timeout=30):
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:Browse xmlns:u="%s">'
            '<ObjectID>%s</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter>'
            '<StartingIndex>%d</StartingIndex><RequestedCount>%d</RequestedCount><SortCriteria></SortCriteria>'
            '</u:Browse></s:Body></s:Envelope>' % (CDS, object_id, start, count)).encode()
    head = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
            "SOAPACTION: \"%s#Browse\"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
            % (path, port, CDS, len(body))).encode()
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(head + body)
        chunks = []
        while True:
            b = s.recv(1 << 16)
            if not b:
                break
            chunks.append(b)
    finally:
        s.close()
    return b"".join(chunks).decode("utf-8", "replace")


def total(answer):
    m = re.search(r"<TotalMatches>(\d+)</TotalMatches>", answer)
    return int(m.group(1)) if m else -1


def total_now(port, path, object_id):
    try:
        return total(browse(port, path, object_id, 0, 1, timeout=5))
    except OSError:
        return -1


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "total":
        print(total_now(int(sys.argv[2]), sys.argv[3], sys.argv[4]))
    elif len(sys.argv) == 7 and sys.argv[1] == "wait":
        port, path, oid, count, deadline = (int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5]),
                                            time.time() + float(sys.argv[6]))
        n = -1
        while time.time() < deadline:
            n = total_now(port, path, oid)
            if n == count:
                sys.exit(0)
            time.sleep(0.1)
        sys.exit("%d of %d items after %s s" % (n, count, sys.argv[6]))
    else:
        sys.exit(__doc__)
