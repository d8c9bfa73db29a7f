"""Loopback HTTPS server for the update tests.

Serves the files of a folder and scripted answers chosen by the request:
  /chain/N/REST      redirects (relative) to /chain/N-1/REST, and at 0 answers as for /REST
  /redirect/HOST/REST  redirects to https://HOST:PORT/REST (query kept)
  /redirect-http/HOST/REST  the same with http
  any other path     answers as the query says:
    serve=FILE       the bytes of FILE from the folder, with Content-Length
    nolength=1       ... without Content-Length (the connection's end ends the body)
    trailer=1        ... chunked, with a trailer field after the last chunk
    truncate=N       ... announcing the whole length but sending only N bytes
    status=CODE      an empty answer with that status
Each request's Host header and path go, one line each, to the log file.
Prints "PORT n" once listening on 127.0.0.1.
"""
import http.server
import os
import ssl
import sys
import threading
import urllib.parse

root, cert, key, log_path = sys.argv[1:5]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with log_lock, open(log_path, "a") as log:
            log.write("%s %s\n" % (self.headers.get("Host", ""), self.path))
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/")
        query = ("?" + url.query) if url.query else ""
        if len(parts) > 3 and parts[1] == "chain":
            n = int(parts[2])
            if n > 0:
                return self.redirect("/chain/%d/%s%s" % (n - 1, "/".join(parts[3:]), query))
            parts = [""] + parts[3:]
        if len(parts) > 3 and parts[1] in ("redirect", "redirect-http"):
            scheme = "https" if parts[1] == "redirect" else "http"
            port = self.server.server_address[1]
            return self.redirect("%s://%s:%d/%s%s" % (scheme, parts[2], port, "/".join(parts[3:]), query))
        q = urllib.parse.parse_qs(url.query)
        if "status" in q:
            self.send_response(int(q["status"][0]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = q.get("serve", [""])[0]
        path = os.path.join(root, os.path.basename(name))
        if not name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/x-msi")
        if "nolength" in q:
            self.send_header("Connection", "close")
            self.end_headers()
            for i in range(0, len(data), 512):
                self.wfile.write(data[i:i + 512])
                self.wfile.flush()
            self.close_connection = True
            return
        if "trailer" in q:
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Trailer", "X-Checksum")
            self.end_headers()
            for i in range(0, len(data), 700):
                piece = data[i:i + 700]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\nX-Checksum: 1234\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if "truncate" in q:
            self.wfile.write(data[: int(q["truncate"][0])])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(data)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
