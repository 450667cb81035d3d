#pragma once

// The languages of the suite, named by their codes. The values are stored and compared, so
// they never change.
enum Language {
    en_US = 0,
    zh_CN = 1,
    zh_TW = 2,
    ja_JP = 3,
    ko_KR = 4,
    th_TH = 5,
    fr_FR = 6,
    de_DE = 7,
    es_LA = 8,
    ru_RU = 9,
    pt_BR = 10,
    id_ID = 11,
};
