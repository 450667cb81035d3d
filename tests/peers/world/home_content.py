"""The demo world's home page: a server content template of schema 2 and its pictures and video.

generate_media(cdn) makes the pictures and the background video with Debian's ffmpeg under
<cdn>/template/assets/ and the small pages the links open under <cdn>/pages/, and returns their
index (size and MD5 per file). Nothing of it names an address.

bind_template(world, index, key, origins, bound) writes, once the content hosts' origins are
known, the manifest whose assets name them, packs the template zip with 7zz into
<bound>/cdn/template/ (the third banner stays out of it: the launcher fetches it when it
verifies the template) and returns the launch server's template reply payload.

Every asset carries its MD5 and its proof: the hex HMAC-SHA256 of that MD5 text keyed with the
world's asset-proof key, the launcher setting contentAssetProofKey.
"""
import hashlib
import hmac
import json
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

from home_texts import LANGS, TEXTS

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from digest_tool import full as file_md5  # noqa: E402

ZIP_NAME = "vm_demo_template_1.zip"
TEMPLATE_ID = 1
TEMPLATE_VERSION = "1"
ASSET_DIR = "assets"
DAY_MS = 86400000
FONT = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"
FFMPEG_EXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-map_metadata", "-1"]

BANNERS = (
    ("carousel_1.png", "Winter Festival", "0x1b2a49", "0x7ea6d8", 11),
    ("carousel_2.png", "Guild Tournament", "0x4a1f2f", "0xd88a5a", 12),
    ("carousel_3.png", "Aria the Wayfarer", "0x173b2f", "0x9fd3a8", 13),
)
BANNER_SIZE = "896x448"
VIDEO = "main_video.mp4"
STILL = "main_still.jpg"
VIDEO_SOURCE = ("gradients=s=1280x720:r=30:d=5:speed=0.03:seed=9:n=3:"
                "c0=0x1b2a49:c1=0x4a6fa5:c2=0xc9a66b")
ICONS = (
    ("icon_x.png", "X", "0x111111"),
    ("icon_youtube.png", "Y", "0xd62d20"),
    ("icon_discord.png", "D", "0x5865f2"),
)
QRCODE = "qr_discord.png"
PAGES = ("news", "patch", "guide", "support", "recharge", "x", "youtube", "discord")
# The social bar's buttons, for two languages only: the others keep the built-in bar.
SOCIAL = {
    "en_US": (("twitter", "icon_x.png", "x", None), ("youtube", "icon_youtube.png", "youtube", None),
              ("discord", "icon_discord.png", "discord", QRCODE)),
    "ja_JP": (("twitter", "icon_x.png", "x", None), ("youtube", "icon_youtube.png", "youtube", None)),
}


def ffmpeg(job):
    arguments, out = job
    command = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-threads", "1"]
    subprocess.run(command + arguments + FFMPEG_EXACT + [out], check=True)


def run_jobs(jobs):
    """Each job single-threaded, so its bytes never depend on the machine; a few at a time."""
    with ThreadPoolExecutor(max_workers=3) as pool:
        list(pool.map(ffmpeg, jobs))


def label(text, size, x, y):
    """A drawtext filter writing text, when the font the build installs is there."""
    if not os.path.isfile(FONT):
        return ""
    return (",drawtext=fontfile=%s:text='%s':fontsize=%d:fontcolor=white:"
            "shadowcolor=black@0.6:shadowx=2:shadowy=2:x=%s:y=%s" % (FONT, text, size, x, y))


def banner_jobs(folder):
    jobs = []
    for name, title, first, second, seed in BANNERS:
        source = "gradients=s=%s:c0=%s:c1=%s:n=2:seed=%d" % (BANNER_SIZE, first, second, seed)
        jobs.append((["-f", "lavfi", "-i", source, "-frames:v", "1", "-vf",
                      "format=rgb24" + label(title, 56, "56", "h-120")], os.path.join(folder, name)))
    return jobs


def video_jobs(folder):
    return [(["-f", "lavfi", "-i", VIDEO_SOURCE, "-c:v", "libx264", "-preset", "veryfast", "-crf", "30",
              "-pix_fmt", "yuv420p", "-movflags", "+faststart"], os.path.join(folder, VIDEO)),
            (["-f", "lavfi", "-i", VIDEO_SOURCE, "-frames:v", "1", "-q:v", "3"], os.path.join(folder, STILL))]


def icon_jobs(folder):
    jobs = [(["-f", "lavfi", "-i", "color=c=%s:s=64x64" % colour, "-frames:v", "1", "-vf",
              "format=rgb24" + label(letter, 40, "(w-text_w)/2", "(h-text_h)/2")], os.path.join(folder, name))
            for name, letter, colour in ICONS]
    jobs.append((["-f", "lavfi", "-i", "cellauto=s=128x128:rule=110:seed=5", "-frames:v", "1", "-vf",
                  "format=rgb24"], os.path.join(folder, QRCODE)))
    return jobs


def write_pages(folder):
    os.makedirs(folder, exist_ok=True)
    for page in PAGES:
        text = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Veldmark %s</title></head>\n"
                "<body><h1>Veldmark: %s</h1><p>A page of the demo world.</p></body></html>\n" % (page, page))
        with open(os.path.join(folder, page + ".html"), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


def generate_media(cdn):
    """Makes the assets and pages under cdn; {relative path: {"md5", "size"}} of the assets."""
    assets = os.path.join(cdn, "template", ASSET_DIR)
    shutil.rmtree(assets, ignore_errors=True)
    os.makedirs(assets)
    run_jobs(video_jobs(assets) + banner_jobs(assets) + icon_jobs(assets))
    write_pages(os.path.join(cdn, "pages"))
    index = {}
    for name in sorted(os.listdir(assets)):
        path = os.path.join(assets, name)
        index[ASSET_DIR + "/" + name] = {"md5": file_md5(path), "size": os.path.getsize(path)}
    return index


def proof(key, md5):
    return hmac.new(key.encode("ascii"), md5.strip().encode("utf-8"), hashlib.sha256).hexdigest()


class Builder:
    """The manifest's pieces for one set of origins and one proof key."""

    def __init__(self, index, key, origins, epoch_ms):
        self.index = index
        self.key = key
        self.https = origins["https"]
        self.http = origins.get("http") or origins["https"]
        self.epoch_ms = epoch_ms

    def asset(self, name):
        local = ASSET_DIR + "/" + name
        md5 = self.index[local]["md5"]
        return {"cdn": "%s/template/%s" % (self.https, local), "local": local, "md5": md5,
                "hash": proof(self.key, md5)}

    def page(self, name, plain=False):
        return "%s/pages/%s.html" % (self.http if plain else self.https, name)

    def item(self, sort, blocks, start=None, end=None):
        entry = {"sort": sort}
        if start is not None:
            entry["startTime"] = self.epoch_ms + start * DAY_MS
        if end is not None:
            entry["endTime"] = self.epoch_ms + end * DAY_MS
        entry["langs"] = blocks
        return entry

    def text_item(self, sort, key, link, date, start=None, end=None):
        blocks = {lang: {"content": TEXTS[lang][key], "link": link, "date": date} for lang in LANGS}
        return self.item(sort, blocks, start, end)

    def main_thumbnail(self):
        block = dict(self.asset(STILL), video=self.asset(VIDEO))
        return [self.item(0, {lang: block for lang in LANGS})]

    def carousel(self):
        items = []
        for sort, (name, _title, _a, _b, _seed) in enumerate(BANNERS):
            image = dict(self.asset(name), link=self.page("news"))
            items.append(self.item(sort, {lang: {"image": image} for lang in LANGS}))
        return items

    def actives(self):
        return [
            self.text_item(2, "tournament", self.page("news"), "2026-01-12"),
            self.text_item(0, "festival", self.page("news"), "2026-01-10", start=-5, end=9),
            self.text_item(1, "ended", self.page("news"), "2025-11-01", start=-80, end=-30),
            self.text_item(3, "coming", self.page("news"), "2026-03-01", start=45),
            self.text_item(4, "trial", self.page("guide"), "2026-01-14"),
        ]

    def announcements(self):
        return [
            self.text_item(0, "maintenance", self.page("news", plain=True), "2026-01-15"),
            self.text_item(1, "patch", self.page("patch"), "2026-01-13"),
            self.text_item(2, "thanks", "", "2026-01-01"),
        ]

    def infos(self):
        return [
            self.text_item(0, "guide", self.page("guide"), "2026-01-02"),
            self.text_item(1, "support", self.page("support"), "2026-01-02"),
        ]

    def social_media(self):
        out = {}
        for lang, buttons in SOCIAL.items():
            rows = []
            for name, icon, page, qrcode in buttons:
                row = {"name": name, "shareUrl": self.page(page), "jumpLink": "", "icon": self.asset(icon)}
                if qrcode:
                    row["qrcode"] = self.asset(qrcode)
                rows.append(row)
            out[lang] = rows
        return out

    def recharge(self):
        return {lang: [{"jumpLink": self.page("recharge")}] for lang in LANGS}

    def manifest(self):
        modules = {
            "mainThumbnail": self.main_thumbnail(),
            "carousel": self.carousel(),
            "active": self.actives(),
            "announcements": self.announcements(),
            "info": self.infos(),
            "socialMedia": self.social_media(),
            "rechargeEntry": self.recharge(),
        }
        return {"schemaVersion": 2, "templateId": TEMPLATE_ID, "version": TEMPLATE_VERSION,
                "i18n": {"supportedLangs": list(LANGS)}, "modules": modules}


def fix_times(folder, seconds):
    for root, dirs, names in os.walk(folder, topdown=False):
        for name in names + dirs:
            os.utime(os.path.join(root, name), (seconds, seconds))
    os.utime(folder, (seconds, seconds))


def pack(world, bound, manifest_bytes, epoch_ms):
    """The zip: manifest.json at its top and every asset but the third banner."""
    staging = os.path.join(bound, "template.staging")
    shutil.rmtree(staging, ignore_errors=True)
    assets = os.path.join(world, "cdn", "template", ASSET_DIR)
    shutil.copytree(assets, os.path.join(staging, ASSET_DIR))
    os.remove(os.path.join(staging, ASSET_DIR, BANNERS[2][0]))
    with open(os.path.join(staging, "manifest.json"), "wb") as f:
        f.write(manifest_bytes)
    fix_times(staging, epoch_ms // 1000)
    target = os.path.join(bound, "cdn", "template")
    os.makedirs(target, exist_ok=True)
    archive = os.path.join(target, ZIP_NAME)
    if os.path.exists(archive):
        os.remove(archive)
    entries = ["manifest.json"] + sorted(ASSET_DIR + "/" + name for name in os.listdir(os.path.join(staging, ASSET_DIR)))
    subprocess.run(["7zz", "a", "-bd", "-y", "-tzip", "-mx1", "-mtm=off", "-mtc=off", "-mta=off", "-mmt=1",
                    archive] + entries, cwd=staging, check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(staging)
    return archive


def bind_template(world, index, key, origins, bound, epoch_ms):
    """Writes the bound manifest and the zip; returns the template reply's payload."""
    manifest = Builder(index, key, origins, epoch_ms).manifest()
    manifest_bytes = (json.dumps(manifest, indent=2, ensure_ascii=False) + "\n").encode("utf-8")
    folder = os.path.join(bound, "template")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "manifest.json"), "wb") as f:
        f.write(manifest_bytes)
    pack(world, bound, manifest_bytes, epoch_ms)
    return {"serverCurrentTimeMs": epoch_ms, "templateId": TEMPLATE_ID, "templateVersion": TEMPLATE_VERSION,
            "zipFileName": ZIP_NAME, "manifestJsonHash": hashlib.md5(manifest_bytes).hexdigest(),
            "cdnPath": "%s/template/%s" % (origins["https"], ZIP_NAME)}
