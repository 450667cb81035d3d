#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave GameDownloading, Pausing and Extracting: a download run and the extraction
// after it.

// The run failed: GameDownloadContinue.
class DownloadingToContinueHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Pause clicked: Pausing until the stopped run ends.
class DownloadingToPausingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The paused run ended: GameDownloadContinue.
class PausingToContinueHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The run succeeded: Extracting.
class DownloadingToInstallingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Extracting and moving succeeded: ResourceVerifing.
class InstallingToVerifingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Extracting or moving failed: GameDownloadContinue.
class InstallingToContinueDownloadHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Extraction ended while still marked downloading: ResourceVerifing.
class DownloadingToVerifingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
