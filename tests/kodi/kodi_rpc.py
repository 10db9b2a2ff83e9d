#!/usr/bin/env python3
"""kodi_rpc.py: one JSON-RPC call to Kodi over its TCP socket, its result
printed as JSON. usage: kodi_rpc.py PORT METHOD [PARAMS_JSON] [TIMEOUT]
Exit status 1 (with the reason) when Kodi does not answer in time or answers
with an error."""
import json
import socket
import sys


def call(port, method, params, timeout):
    request = {"jsonrpc": "2.0", "id": 1, "method": method}
    if params is not None:
        request["params"] = params
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.settimeout(timeout)
        s.sendall(json.dumps(request).encode())
        decoder, text = json.JSONDecoder(), ""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                raise ConnectionError("Kodi closed the connection")
            text += chunk.decode("utf-8", "replace")
            # Kodi's notifications (no id) may come before the answer, back to back.
            while text.strip():
                try:
                    message, end = decoder.raw_decode(text.lstrip())
                except ValueError:
                    break
                text = text.lstrip()[end:]
                if message.get("id") == 1:
                    return message


def main():
    port, method = int(sys.argv[1]), sys.argv[2]
    params = json.loads(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else None
    timeout = float(sys.argv[4]) if len(sys.argv) > 4 else 10.0
    try:
        answer = call(port, method, params, timeout)
    except (OSError, ConnectionError) as e:
        print(f"{method}: no answer from Kodi on port {port}: {e}", file=sys.stderr)
        return 1
    if "error" in answer:
        print(f"{method}: {json.dumps(answer['error'])}", file=sys.stderr)
        return 1
    print(json.dumps(answer.get("result")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
