"""The client's sources as the device builds them: what host/Android.bp's "panelsquire"
module names in srcs, less its exclude_srcs, as paths relative to the project's root."""

import glob
import json
import os
import subprocess


def client_sources(root, bpdump):
    dumped = subprocess.run([bpdump, os.path.join(root, "host/Android.bp")],
                            capture_output=True, text=True, check=True)
    module = next(m for f in json.loads(dumped.stdout) for m in f["modules"]
                  if m["properties"].get("name") == "panelsquire")

    def expand(key):
        return {os.path.relpath(p, root) for pattern in module["properties"].get(key, [])
                for p in glob.glob(os.path.join(root, "host", pattern))}
    return expand("srcs") - expand("exclude_srcs")
