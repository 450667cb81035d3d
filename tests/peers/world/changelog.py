"""The launcher's change log in the demo world: three versions, newest first, in each of the
twelve languages. payload(epoch_ms) is the launch server's answer, {"<lang>": [{"launchVersion",
"publishTime", "versionDesc"}, ...]}; the publish dates count back from the world's epoch.
"""
import datetime

DAY_MS = 86400000
# (version, days before the world's epoch, description by language).
ENTRIES = (
    ("1.2.8.2345", 0, {
        "en_US": "Faster game downloads and a clearer repair dialog.",
        "zh_CN": "游戏下载更快，修复窗口更清晰。",
        "zh_TW": "遊戲下載更快，修復視窗更清晰。",
        "ja_JP": "ゲームのダウンロードを高速化し、修復画面を見やすくしました。",
        "ko_KR": "게임 다운로드가 빨라지고 복구 창이 더 알기 쉬워졌습니다.",
        "th_TH": "ดาวน์โหลดเกมได้เร็วขึ้น และหน้าต่างซ่อมแซมชัดเจนขึ้น",
        "fr_FR": "Téléchargements du jeu plus rapides et fenêtre de réparation plus claire.",
        "de_DE": "Schnellere Spiel-Downloads und ein übersichtlicheres Reparaturfenster.",
        "es_LA": "Descargas del juego más rápidas y una ventana de reparación más clara.",
        "ru_RU": "Ускорена загрузка игры, окно восстановления стало понятнее.",
        "pt_BR": "Downloads do jogo mais rápidos e uma janela de reparo mais clara.",
        "id_ID": "Unduhan game lebih cepat dan jendela perbaikan yang lebih jelas.",
    }),
    ("1.2.7.2301", 44, {
        "en_US": "News and notices on the home page; the chosen language is kept after a restart.",
        "zh_CN": "主页新增新闻与公告；重启后保留所选语言。",
        "zh_TW": "首頁新增新聞與公告；重新啟動後保留所選語言。",
        "ja_JP": "ホーム画面にニュースとお知らせを追加しました。再起動後も選んだ言語が保持されます。",
        "ko_KR": "홈 화면에 뉴스와 공지가 추가되었습니다. 재시작 후에도 선택한 언어가 유지됩니다.",
        "th_TH": "เพิ่มข่าวและประกาศในหน้าหลัก และยังคงภาษาที่เลือกไว้หลังรีสตาร์ท",
        "fr_FR": "Actualités et annonces sur la page d'accueil ; la langue choisie est conservée après un redémarrage.",
        "de_DE": "Neuigkeiten und Hinweise auf der Startseite; die gewählte Sprache bleibt nach einem Neustart erhalten.",
        "es_LA": "Noticias y avisos en la página de inicio; el idioma elegido se conserva al reiniciar.",
        "ru_RU": "Новости и объявления на главной странице; выбранный язык сохраняется после перезапуска.",
        "pt_BR": "Notícias e avisos na página inicial; o idioma escolhido é mantido após reiniciar.",
        "id_ID": "Berita dan pengumuman di halaman utama; bahasa yang dipilih tetap tersimpan setelah memulai ulang.",
    }),
    ("1.2.6.2207", 86, {
        "en_US": "The first release of the Veldmark launcher.",
        "zh_CN": "Veldmark 启动器首个版本。",
        "zh_TW": "Veldmark 啟動器首個版本。",
        "ja_JP": "Veldmark ランチャーの最初のリリースです。",
        "ko_KR": "Veldmark 런처의 첫 번째 버전입니다.",
        "th_TH": "Veldmark ลอนเชอร์รุ่นแรก",
        "fr_FR": "Première version du lanceur Veldmark.",
        "de_DE": "Die erste Version des Veldmark-Launchers.",
        "es_LA": "Primera versión del lanzador de Veldmark.",
        "ru_RU": "Первая версия лаунчера Veldmark.",
        "pt_BR": "Primeira versão do launcher Veldmark.",
        "id_ID": "Rilis pertama peluncur Veldmark.",
    }),
)


def publish_time(epoch_ms, days_before):
    moment = datetime.datetime.fromtimestamp((epoch_ms - days_before * DAY_MS) / 1000, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%d %H:%M:%S")


def payload(epoch_ms):
    languages = sorted(ENTRIES[0][2])
    return {lang: [{"launchVersion": version, "publishTime": publish_time(epoch_ms, days),
                    "versionDesc": texts[lang]} for version, days, texts in ENTRIES]
            for lang in languages}
