#pragma once
// Every service function of the RPC service, by subject: the connection functions of the machine
// layer and the reads, writes, commands, subscriptions, alarms, events and sampling.
#include "orvnetservice/NetService.h"
#include "orvnetservice/orvsubscribe/AlarmEventService.h"
#include "orvnetservice/orvsubscribe/CommandService.h"
#include "orvnetservice/orvsubscribe/NcObjService.h"
#include "orvnetservice/orvsubscribe/ParamToolProgService.h"
#include "orvnetservice/orvsubscribe/RegVarService.h"
#include "orvnetservice/orvsubscribe/SamplService.h"
#include "orvnetservice/orvsubscribe/SubscribeService.h"
#include "orvnetservice/orvsubscribe/WriteService.h"
