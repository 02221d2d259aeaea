"""A live page's WebSocket, as a real client library speaks it.

Prints "ready <version>" after the first snapshot, then one line per further message,
"<version> <first finisher's crew>", until it has seen the version given as argument.
"""
import asyncio
import json
import sys

import websockets


async def main(url, until):
    async with websockets.connect(url, max_size=None) as ws:
        first = json.loads(await ws.recv())
        print("ready", first["version"], flush=True)
        while True:
            data = json.loads(await ws.recv())
            finishers = data["lastFinishers"]
            crew = finishers[0]["crew"] if finishers else ""
            print(data["version"], crew, flush=True)
            if data["version"] >= until:
                return


asyncio.run(asyncio.wait_for(main(sys.argv[1], int(sys.argv[2])), 30))
