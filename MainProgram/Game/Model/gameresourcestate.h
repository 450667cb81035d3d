#pragma once

#include <QtGlobal>

// Where the game's resources stand. The values are stored and logged as numbers; the update
// state machine prints their names (UpdateStateMachine::stateName).
enum GameResourceState : qint32 {
    None = 0, // before the game panel has announced itself
    Detecting = 1, // the start-up resource check runs
    Maintaining = 2, // the launch server refused the game data
    GetGame = 3, // no installed game is known
    GameDownloading = 4,
    GameDownloadContinue = 5, // a partial download can be continued
    StartGame = 6, // the installed game is current
    UpdateGame = 7, // a newer version must be downloaded
    DeviceValidChecking = 8,
    ResourceFetching = 9, // the resource check of a click runs
    Extracting = 10,
    ResourceVerifing = 11,
    Wating = 12, // no transition enters it
    StartGameExecuting = 13,
    GameRunning = 14,
    Pausing = 15,
};

// Everything that can move the state. 0 is no event. The trace step under which the machine
// logs an event is found by name (UpdateStateMachine::traceStep): three of them are numbered
// differently there.
enum UpdateEvent : qint32 {
    AppInited = 1,
    UserClickedUninstall = 2,
    UserClickedContinue = 3,
    UserClickedPause = 4,
    UserClickedUpdate = 5,
    UserClickedDownload = 6,
    UserClickedStart = 7,
    UserFetchingResourceDiffReturned = 8,
    UserFetchingResourceDiffServerForbiddenStopDonwload = 9,
    UserFetchingResourceDiffFailedStopDonwload = 10,
    UserFetchingResourceDiffFailedStopStartGame = 11,
    UserClickRelatedGame = 12,
    UserRelatedGameCanceled = 13,
    UserRelatedGameFinished = 14,
    UserStartGameCanceled = 15,
    ResourceFetchSuccess = 16,
    ResourceFetchFailed = 17,
    DownloadProgress = 18,
    DownloadSucceed = 19,
    UnzipAndMovingSucceed = 20,
    UnzipAndMovingFailed = 21,
    DownloadFailed = 22,
    ResourceVerifySucceed = 23,
    ResourceVerifyFailed = 24,
    GameUninstallSucceed = 25,
    GameUninstalledFailed = 26,
    GameUninstallCanceled = 27,
    GameStarted = 28,
    GameExited = 29,
    DeviceValidCheckSucceed = 30,
    DeviceValidCheckFailed = 31,
    NetworkLost = 32,
    NetworkRestored = 33,
};
