{ DvardekClient: the owner's side of Dvardek in Delphi, one unit.

  Add it to a project as it is. Builds with Delphi 2009 or later (dcc32 or
  dcc64) and with Free Pascal 3.2 in Delphi mode (-Mdelphi -Twin32 or
  -Twin64); 32-bit and 64-bit owners alike. It declares the Win32 functions
  and records it needs whose declarations differ between compiler versions.

  Errors are exceptions: EDvardek says what failed (its Reason), with the
  system's error code and Dvardek's exit code where there is one. }
unit DvardekClient;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$MODESWITCH UNICODESTRINGS} // string is UTF-16, as in Delphi
{$ENDIF}

interface

uses
{$IFDEF FPC}
  Windows, SysUtils;
{$ELSE}
  Winapi.Windows, System.SysUtils;
{$ENDIF}

const
  // Dvardek's wire contract (contract/WireContract.h in Dvardek's source,
  // "Wire contract" in INTEGRATION.md). These values never change.
  RequestWindowClass = 'TDlgvardekMain';
  RequestWindowText = 'DlgvardekMain';
  ExitCodeSwitch = '/e';
  ExitCodeSwitchElse = '-e';
  DecryptRequestKind = 1;     // answered 10 or 0; the trace log says why
  ServedKindsRequestKind = 2; // no payload; the highest kind served, 0 before there was one
  DecryptWhyRequestKind = 3;  // the same payload as kind 1, answered with the reason
  HighestRequestKind = 3;
  RequestFailed = 0;
  RequestDecrypted = 10;
  RequestNotProtected = 20;
  RequestSourceMissing = 21;
  RequestPathRefused = 22;
  RequestTargetRefused = 23;
  RequestNoLibrary = 30;
  RequestUnreadable = 31;
  RequestUnknownType = 32;
  RequestNoHeader = 33;
  RequestNoFsDir = 34;
  RequestExtractFailed = 35;
  RequestLibraryFault = 40;
  RequestError = 41;
  RequestTokenRefused = 50;
  RequestMalformed = 51;
  RequestBusy = 52;
  ExitNormal = 0;
  ExitStartupFailed = 3;
  ExitOwnerMutexEmpty = 98;
  ExitOwnerGone = 99;

type
  TDvardekFailure = (
    dfStartFailed,  // a step of the start failed (NativeError)
    dfEndedAtStart, // Dvardek ended before its window appeared (ExitCode)
    dfTimedOut,     // no window, answer or end within the limit; Dvardek was ended
    dfResidentDied, // Dvardek ended during the request (ExitCode)
    dfSendFailed);  // refused while Dvardek lives (NativeError 5: a sender of lower integrity)

  EDvardek = class(Exception)
  private
    FReason: TDvardekFailure;
    FNativeError, FExitCode: DWORD;
  public
    constructor Create(AReason: TDvardekFailure; const Msg: string; ANativeError: DWORD = 0;
      AExitCode: DWORD = 0);
    property Reason: TDvardekFailure read FReason;
    property NativeError: DWORD read FNativeError;
    property ExitCode: DWORD read FExitCode;
  end;

  TDvardekLines = array of string;

  // One resident Dvardek: Create starts it, Decrypt files, Stop ends it (Free
  // stops it too).
  TDvardekResident = class
  private
    FMutex, FJob, FProcess: THandle;
    FWindow: HWND;
    FToken, FTracePath: string;
    FLogOffset: Int64;
    FDecryptKind, FServedKinds: NativeUInt;
    FRequestLimitMs, FExitLimitMs: DWORD;
    FStopped: Boolean;
    function Send(Kind: NativeUInt; const Json: string; LimitMs: DWORD; out Answer: NativeUInt;
      out Error: DWORD): Boolean;
    function ExitCodeNow: DWORD;
  public
    // Starts Dvardek resident: an owner mutex created new, a request token,
    // the parameter file in a private folder, Dvardek started suspended in a
    // job object that ends it with this owner and resumed, its window found
    // by process id, and the request kind asked once. TracePath: the trace
    // log (made absolute), or '' for none.
    constructor Create(const Exe, TracePath: string; WindowLimitMs: DWORD = 30000);
    destructor Destroy; override;
    // One decryption: the answer (with kind 3 the reason, with kind 1 10 or
    // 0). An EDvardek ends the session: dfTimedOut (Dvardek was ended; the
    // outcome is unknown, a partial destination may remain), dfResidentDied
    // or dfSendFailed.
    function Decrypt(const Source, Destination: string): NativeUInt;
    // The lines the trace log gained since the last call.
    function ReadLogGained: TDvardekLines;
    // Releases the mutex and waits for exit 99: the exit code. An EDvardek
    // (dfTimedOut) when it had to be ended.
    function Stop: DWORD;
    property DecryptKind: NativeUInt read FDecryptKind;
    property ServedKinds: NativeUInt read FServedKinds;
    property TracePath: string read FTracePath;
    property RequestLimitMs: DWORD read FRequestLimitMs write FRequestLimitMs;
    property ExitLimitMs: DWORD read FExitLimitMs write FExitLimitMs;
  end;

// The answer's name ("decrypted", "source-missing", ...); '' for a value that
// is no answer.
function DvardekAnswerName(Answer: NativeUInt): string;
// The lines a trace log gained from byte Offset on; Offset moves past them.
function DvardekReadLogGained(const TracePath: string; var Offset: Int64): TDvardekLines;
// One one-shot run in a job object that asks for the answer as the exit
// code: RequestDecrypted or the reason, or the code of a Dvardek that did not
// end by itself (a crash); 0 from a Dvardek that predates the exit code (its
// log says what became of the file). TracePath (made absolute) may be ''. An
// EDvardek: it could not be started, or did not end within LimitMs and was
// ended.
function DvardekRunOnce(const Exe, Source, Destination, TracePath: string; LimitMs: DWORD = 60000): DWORD;

implementation

type
  TAnswerName = record
    Value: NativeUInt;
    Name: string;
  end;

const
  AnswerNames: array[0..16] of TAnswerName = (
    (Value: RequestDecrypted; Name: 'decrypted'), (Value: RequestFailed; Name: 'failed'),
    (Value: RequestNotProtected; Name: 'not-protected'), (Value: RequestSourceMissing; Name: 'source-missing'),
    (Value: RequestPathRefused; Name: 'path-refused'), (Value: RequestTargetRefused; Name: 'destination-refused'),
    (Value: RequestNoLibrary; Name: 'no-library'), (Value: RequestUnreadable; Name: 'unreadable'),
    (Value: RequestUnknownType; Name: 'unknown-type'), (Value: RequestNoHeader; Name: 'no-header'),
    (Value: RequestNoFsDir; Name: 'no-fsdir'), (Value: RequestExtractFailed; Name: 'extract-failed'),
    (Value: RequestLibraryFault; Name: 'library-fault'), (Value: RequestError; Name: 'error'),
    (Value: RequestTokenRefused; Name: 'token-refused'), (Value: RequestMalformed; Name: 'malformed'),
    (Value: RequestBusy; Name: 'busy'));

// guide-region: interop
// Win32, as the Windows SDK declares it. No compiler checks these against the
// SDK: the types are chosen so that the layouts match on 32-bit and 64-bit
// (NativeUInt and Pointer for what is pointer-sized there).
const
  WM_COPYDATA = $004A;
  SMTO_NORMAL = $0000;
  SMTO_ERRORONEXIT = $0020;
  ERROR_TIMEOUT = 1460;
  ERROR_ALREADY_EXISTS = 183;
  JobObjectExtendedLimitInformation = 9;
  JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = $2000;
  CSIDL_LOCAL_APPDATA = $001C;
  CSIDL_FLAG_CREATE = $8000;
  BCRYPT_USE_SYSTEM_PREFERRED_RNG = 2;
  CREATE_BREAKAWAY_FROM_JOB = $01000000;

type
  COPYDATASTRUCT = record
    dwData: NativeUInt; // ULONG_PTR
    cbData: DWORD;
    lpData: Pointer;
  end;

  JOBOBJECT_BASIC_LIMIT_INFORMATION = record
    PerProcessUserTimeLimit: Int64; // LARGE_INTEGER
    PerJobUserTimeLimit: Int64;
    LimitFlags: DWORD;
    MinimumWorkingSetSize: NativeUInt;
    MaximumWorkingSetSize: NativeUInt;
    ActiveProcessLimit: DWORD;
    Affinity: NativeUInt;
    PriorityClass: DWORD;
    SchedulingClass: DWORD;
  end;

  IO_COUNTERS = record
    ReadOperationCount: UInt64;
    WriteOperationCount: UInt64;
    OtherOperationCount: UInt64;
    ReadTransferCount: UInt64;
    WriteTransferCount: UInt64;
    OtherTransferCount: UInt64;
  end;

  JOBOBJECT_EXTENDED_LIMIT_INFORMATION = record
    BasicLimitInformation: JOBOBJECT_BASIC_LIMIT_INFORMATION;
    IoInfo: IO_COUNTERS;
    ProcessMemoryLimit: NativeUInt;
    JobMemoryLimit: NativeUInt;
    PeakProcessMemoryUsed: NativeUInt;
    PeakJobMemoryUsed: NativeUInt;
  end;

function SendMessageTimeoutW(Wnd: HWND; Msg: UINT; wParam: WPARAM; lParam: LPARAM; fuFlags, uTimeout: UINT;
  lpdwResult: PNativeUInt): LRESULT; stdcall; external 'user32.dll' name 'SendMessageTimeoutW';
function CreateJobObjectW(lpJobAttributes: Pointer; lpName: PWideChar): THandle; stdcall;
  external 'kernel32.dll' name 'CreateJobObjectW';
function SetInformationJobObject(Job: THandle; JobObjectInformationClass: Integer;
  lpJobObjectInformation: Pointer; cbJobObjectInformationLength: DWORD): BOOL; stdcall;
  external 'kernel32.dll' name 'SetInformationJobObject';
function AssignProcessToJobObject(Job, Process: THandle): BOOL; stdcall;
  external 'kernel32.dll' name 'AssignProcessToJobObject';
function GetFullPathNameW(lpFileName: PWideChar; nBufferLength: DWORD; lpBuffer: PWideChar;
  lpFilePart: Pointer): DWORD; stdcall; external 'kernel32.dll' name 'GetFullPathNameW';
function GetTickCount64: UInt64; stdcall; external 'kernel32.dll' name 'GetTickCount64';
function SHGetFolderPathW(Owner: HWND; Csidl: Integer; Token: THandle; dwFlags: DWORD;
  pszPath: PWideChar): HRESULT; stdcall; external 'shell32.dll' name 'SHGetFolderPathW';
function BCryptGenRandom(hAlgorithm: Pointer; pbBuffer: PByte; cbBuffer, dwFlags: ULONG): LONG; stdcall;
  external 'bcrypt.dll' name 'BCryptGenRandom';
// guide-region-end

constructor EDvardek.Create(AReason: TDvardekFailure; const Msg: string; ANativeError, AExitCode: DWORD);
begin
  // The messages are ASCII: Free Pascal's Exception holds an AnsiString.
  inherited Create({$IFDEF FPC}AnsiString(Msg){$ELSE}Msg{$ENDIF});
  FReason := AReason;
  FNativeError := ANativeError;
  FExitCode := AExitCode;
end;

function DvardekAnswerName(Answer: NativeUInt): string;
var
  I: Integer;
begin
  for I := Low(AnswerNames) to High(AnswerNames) do
    if AnswerNames[I].Value = Answer then
      Exit(AnswerNames[I].Name);
  Result := '';
end;

// Raises the failure of a start's step, with the system's error code.
procedure StepFailed(const Step: string);
var
  Error: DWORD;
begin
  Error := GetLastError;
  raise EDvardek.Create(dfStartFailed, 'cannot ' + Step + ' (error ' + IntToStr(Error) + ')', Error);
end;

// The path made absolute: a relative trace path would be taken from
// Dvardek's working folder, and its lines lost.
function AbsolutePath(const Path: string): string;
var
  N: DWORD;
begin
  N := GetFullPathNameW(PWideChar(Path), 0, nil, nil);
  SetLength(Result, N);
  if N > 0 then
    N := GetFullPathNameW(PWideChar(Path), N, PWideChar(Result), nil);
  if N = 0 then
    StepFailed('make the trace path absolute');
  SetLength(Result, N);
end;

// guide-region: json-string
// A JSON string, as a JSON library writes it (System.JSON's TJSONString does
// the same): never build JSON with Format, since every backslash of a path
// starts an escape in JSON.
function JsonString(const S: string): string;
var
  C: Char;
begin
  Result := '"';
  for C in S do
    if (C = '"') or (C = '\') then
      Result := Result + '\' + C
    else if Ord(C) < $20 then
      Result := Result + '\u' + IntToHex(Ord(C), 4)
    else
      Result := Result + C;
  Result := Result + '"';
end;
// guide-region-end

// "Key":"Value", after a comma.
function JsonMember(const Key, Value: string): string;
begin
  Result := ',' + JsonString(Key) + ':' + JsonString(Value);
end;

// 16 random bytes as 32 hexadecimal digits.
function RandomHex: string;
var
  Bytes: array[0..15] of Byte;
  I: Integer;
begin
  if BCryptGenRandom(nil, @Bytes[0], SizeOf(Bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) <> 0 then
  begin
    SetLastError(ERROR_GEN_FAILURE);
    StepFailed('make random bytes');
  end;
  Result := '';
  for I := Low(Bytes) to High(Bytes) do
    Result := Result + IntToHex(Bytes[I], 2);
end;

// The parameter file: UTF-8 without byte-order mark, closed before Dvardek
// starts, in a folder of the user's local application data (open to this
// user, the administrators and the system only: it may hold the token), under
// a name no other start uses. Its path.
function WriteParamFile(const Text: string): string;
var
  Buffer: array[0..MAX_PATH] of WideChar;
  Bytes: array of Byte;
  Folder: string;
  N: Integer;
  F: THandle;
  Written: DWORD;
  Ok: Boolean;
begin
  if SHGetFolderPathW(0, CSIDL_LOCAL_APPDATA or CSIDL_FLAG_CREATE, 0, 0, Buffer) <> S_OK then
    StepFailed('find the local application data');
  Folder := string(PWideChar(@Buffer[0])) + '\DvardekOwner\';
  if not CreateDirectoryW(PWideChar(Folder), nil) and (GetLastError <> ERROR_ALREADY_EXISTS) then
    StepFailed('make the private folder');
  Result := Folder + 'fsd-' + RandomHex + '.json';
  N := WideCharToMultiByte(CP_UTF8, 0, PWideChar(Text), Length(Text), nil, 0, nil, nil);
  SetLength(Bytes, N);
  WideCharToMultiByte(CP_UTF8, 0, PWideChar(Text), Length(Text), @Bytes[0], N, nil, nil);
  F := CreateFileW(PWideChar(Result), GENERIC_WRITE, 0, nil, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  if F = INVALID_HANDLE_VALUE then
    StepFailed('write the parameter file');
  Ok := WriteFile(F, Bytes[0], N, Written, nil) and (Written = DWORD(N));
  CloseHandle(F);
  if not Ok then
  begin
    DeleteFileW(PWideChar(Result));
    StepFailed('write the parameter file');
  end;
end;

// guide-region: start
// Dvardek /p <parameter file>, started suspended and put in a job object that
// ends it when the last handle to the job closes, which happens when this
// owner ends in any way: a Dvardek stuck inside the library never sees its
// mutex go, and a one-shot run never outlives its owner. Resumed only once it
// is in the job, so nothing of it runs outside. The job and the process.
procedure StartInJob(const Exe, ParamPath: string; out Job: THandle; out ProcessInfo: TProcessInformation);
var
  Limits: JOBOBJECT_EXTENDED_LIMIT_INFORMATION;
  StartupInfo: TStartupInfoW;
  CommandLine: string;
  Error, Flags: DWORD;
begin
  Job := CreateJobObjectW(nil, nil);
  FillChar(Limits, SizeOf(Limits), 0);
  Limits.BasicLimitInformation.LimitFlags := JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (Job = 0) or not SetInformationJobObject(Job, JobObjectExtendedLimitInformation, @Limits,
      SizeOf(Limits)) then
    StepFailed('make the job object');
  CommandLine := '"' + Exe + '" /p "' + ParamPath + '"';
  UniqueString(CommandLine); // CreateProcessW may write to it
  FillChar(StartupInfo, SizeOf(StartupInfo), 0);
  StartupInfo.cb := SizeOf(StartupInfo);
  // Windows 7 puts no process into a second job: when this owner runs in a
  // job, Dvardek is started again outside it where that job allows, and never
  // resumed where nothing would end it with this owner.
  Flags := CREATE_SUSPENDED;
  repeat
    if not CreateProcessW(PWideChar(Exe), PWideChar(CommandLine), nil, nil, False, Flags, nil, nil,
        StartupInfo, ProcessInfo) then
      StepFailed('start Dvardek');
    if AssignProcessToJobObject(Job, ProcessInfo.hProcess) then
      Break;
    Error := GetLastError;
    TerminateProcess(ProcessInfo.hProcess, 1);
    CloseHandle(ProcessInfo.hThread);
    CloseHandle(ProcessInfo.hProcess);
    SetLastError(Error);
    if Flags and CREATE_BREAKAWAY_FROM_JOB <> 0 then
      StepFailed('put Dvardek in the job object');
    Flags := Flags or CREATE_BREAKAWAY_FROM_JOB;
  until False;
  ResumeThread(ProcessInfo.hThread);
  CloseHandle(ProcessInfo.hThread);
end;
// guide-region-end

// Whether the process has ended, waiting up to LimitMs for one on its way out.
function Ended(Process: THandle; LimitMs: DWORD): Boolean;
begin
  Result := WaitForSingleObject(Process, LimitMs) = WAIT_OBJECT_0;
end;

function ExitCodeOf(Process: THandle): DWORD;
begin
  Result := 0;
  GetExitCodeProcess(Process, Result);
end;

function FileLength(const Path: string): Int64;
var
  Data: TWin32FileAttributeData;
begin
  Result := -1;
  if (Path <> '') and GetFileAttributesExW(PWideChar(Path), GetFileExInfoStandard, @Data) then
    Result := (Int64(Data.nFileSizeHigh) shl 32) or Data.nFileSizeLow;
end;

// guide-region: read-log
// Dvardek opens, appends to and closes the log for each line: open it with
// read, write and delete sharing (fmShareDenyNone gives no delete sharing), or
// either side meets a sharing violation. A line still being written is left
// for the next call.
function DvardekReadLogGained(const TracePath: string; var Offset: Int64): TDvardekLines;
var
  F: THandle;
  Bytes: array of Byte;
  Text: string;
  Read: DWORD;
  Size: Int64;
  High: Longint;
  N, At, Count, Last: Integer;
begin
  Result := nil;
  Size := FileLength(TracePath);
  if Size <= Offset then
    Exit;
  if Size - Offset > $1000000 then
    Size := Offset + $1000000; // a log starts afresh for each run: the rest comes with the next call
  F := CreateFileW(PWideChar(TracePath), GENERIC_READ, FILE_SHARE_READ or FILE_SHARE_WRITE or
    FILE_SHARE_DELETE, nil, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  if F = INVALID_HANDLE_VALUE then
    Exit;
  SetLength(Bytes, Size - Offset);
  High := Longint(Offset shr 32);
  SetFilePointer(F, Longint(Offset and $FFFFFFFF), @High, FILE_BEGIN);
  if not ReadFile(F, Bytes[0], Length(Bytes), Read, nil) then
    Read := 0;
  CloseHandle(F);
  Last := Integer(Read);
  while (Last >= 2) and not ((Bytes[Last - 2] = 13) and (Bytes[Last - 1] = 10)) do
    Dec(Last);
  if Last < 2 then
    Exit;
  N := MultiByteToWideChar(CP_UTF8, 0, @Bytes[0], Last, nil, 0);
  SetLength(Text, N);
  if N > 0 then
    MultiByteToWideChar(CP_UTF8, 0, @Bytes[0], Last, PWideChar(Text), N);
  Offset := Offset + Last;
  // Lines are "[yyyy-mm-dd hh:nn:ss] message"#13#10.
  Count := 0;
  At := Pos(#13#10, Text);
  while At > 0 do
  begin
    SetLength(Result, Count + 1);
    Result[Count] := Copy(Text, 1, At - 1);
    Inc(Count);
    Delete(Text, 1, At + 1);
    At := Pos(#13#10, Text);
  end;
end;
// guide-region-end

constructor TDvardekResident.Create(const Exe, TracePath: string; WindowLimitMs: DWORD);
var
  MutexName, ParamPath, Json: string;
  ProcessInfo: TProcessInformation;
  Deadline: UInt64;
  W: HWND;
  Pid, Error: DWORD;
  Kinds: NativeUInt;
begin
  inherited Create;
  FRequestLimitMs := 120000; // set it from your largest documents
  FExitLimitMs := 60000;
  FStopped := True; // until there is something to stop
  if TracePath <> '' then
    FTracePath := AbsolutePath(TracePath);

  // A name no other start uses, in this session, created here: a name that
  // already exists belongs to someone else, whose handle would keep Dvardek
  // alive. Not inheritable (no security attributes), held for as long as
  // Dvardek should stay.
  MutexName := 'Local\Dvardek-' + RandomHex;
  FMutex := CreateMutexW(nil, False, PWideChar(MutexName));
  if (FMutex <> 0) and (GetLastError = ERROR_ALREADY_EXISTS) then
  begin
    CloseHandle(FMutex);
    FMutex := 0;
    SetLastError(ERROR_ALREADY_EXISTS);
  end;
  if FMutex = 0 then
    StepFailed('create the owner mutex');
  FToken := RandomHex; // a new token for every start

  Json := '{"Type":1' + JsonMember('OwnerX', MutexName) + JsonMember('RequestToken', FToken);
  if FTracePath <> '' then
    Json := Json + ',"Trace":true' + JsonMember('TracePath', FTracePath);
  ParamPath := WriteParamFile(Json + '}');
  try
    StartInJob(Exe, ParamPath, FJob, ProcessInfo);
    FProcess := ProcessInfo.hProcess;
    FStopped := False;
    // Only the window of the process started here: the names are public, and a
    // look-alike window would receive the token with the first request.
    Deadline := GetTickCount64 + WindowLimitMs;
    while FWindow = 0 do
    begin
      W := FindWindowExW(0, 0, RequestWindowClass, RequestWindowText);
      while (W <> 0) and (FWindow = 0) do
      begin
        Pid := 0;
        GetWindowThreadProcessId(W, @Pid);
        if Pid = ProcessInfo.dwProcessId then
          FWindow := W;
        W := FindWindowExW(0, W, RequestWindowClass, RequestWindowText);
      end;
      if FWindow <> 0 then
        Break;
      if Ended(FProcess, 0) then
        raise EDvardek.Create(dfEndedAtStart, 'Dvardek ended with exit code ' + IntToStr(ExitCodeNow) +
          ' before its window appeared', 0, ExitCodeNow);
      if GetTickCount64 >= Deadline then
      begin
        TerminateProcess(FProcess, 1);
        raise EDvardek.Create(dfTimedOut, 'no request window in time', ERROR_TIMEOUT);
      end;
      Sleep(10);
    end;
  except
    DeleteFileW(PWideChar(ParamPath)); // still there when Dvardek never read it
    raise;
  end;

  // Asked once: kind 3 answers with the reason; a Dvardek that predates it
  // answers 0 here, and then kind 1 (10 or 0, the trace log says why).
  if not Send(ServedKindsRequestKind, '', WindowLimitMs, Kinds, Error) then
    Kinds := 0;
  FServedKinds := Kinds;
  if Kinds >= DecryptWhyRequestKind then
    FDecryptKind := DecryptWhyRequestKind
  else
    FDecryptKind := DecryptRequestKind;
end;

destructor TDvardekResident.Destroy;
begin
  try
    Stop;
  except
    on EDvardek do ;
  end;
  if FProcess <> 0 then
    CloseHandle(FProcess);
  if FJob <> 0 then
    CloseHandle(FJob); // ends whatever is left of it
  if FMutex <> 0 then
    CloseHandle(FMutex);
  inherited;
end;

function TDvardekResident.ExitCodeNow: DWORD;
begin
  Result := ExitCodeOf(FProcess);
end;

// guide-region: send
// One WM_COPYDATA message; False when it got no answer.
function TDvardekResident.Send(Kind: NativeUInt; const Json: string; LimitMs: DWORD; out Answer: NativeUInt;
  out Error: DWORD): Boolean;
var
  Data: COPYDATASTRUCT;
begin
  Data.dwData := Kind;
  Data.cbData := 0;
  Data.lpData := nil;
  if Json <> '' then
  begin
    Data.cbData := (Length(Json) + 1) * SizeOf(WideChar); // with the closing NUL
    Data.lpData := PWideChar(Json);
  end;
  Answer := 0;
  // SendMessageTimeoutW does not always set the last error when it fails.
  // SMTO_ERRORONEXIT: fail, rather than answer 0, when Dvardek ends during the
  // request. No SMTO_ABORTIFHUNG: a Dvardek busy with a long request looks hung.
  SetLastError(0);
  Result := SendMessageTimeoutW(FWindow, WM_COPYDATA, 0, LPARAM(@Data), SMTO_NORMAL or SMTO_ERRORONEXIT,
    LimitMs, @Answer) <> 0;
  if Result then
    Error := 0
  else
    Error := GetLastError;
end;
// guide-region-end

// guide-region: decrypt
function TDvardekResident.Decrypt(const Source, Destination: string): NativeUInt;
var
  LogBefore: Int64;
  Error: DWORD;
begin
  LogBefore := FileLength(FTracePath);
  if not Send(FDecryptKind, '{"EncPath":' + JsonString(Source) + JsonMember('DecPath', Destination) +
      JsonMember('Token', FToken) + '}', FRequestLimitMs, Result, Error) then
  begin
    // Error 5 means a sender of lower integrity refused, or a Dvardek that
    // died during the request: only whether it lives tells them apart.
    if Ended(FProcess, 1000) then
      raise EDvardek.Create(dfResidentDied, 'Dvardek ended during the request', Error, ExitCodeNow);
    if Error = ERROR_TIMEOUT then
    begin
      TerminateProcess(FProcess, 1); // still running inside Dvardek: the outcome is unknown
      Ended(FProcess, FExitLimitMs);
      raise EDvardek.Create(dfTimedOut, 'no answer in time; Dvardek ended', Error);
    end;
    raise EDvardek.Create(dfSendFailed, 'not sent (error ' + IntToStr(Error) + ')', Error);
  end;
  // 0 that kind 3 never gives, or kind 1's 0 with no line for it: Windows may
  // answer so for a Dvardek that ended inside the request (a stack overflow in
  // the library). Is it still alive?
  if (Result = RequestFailed) and ((FDecryptKind <> DecryptRequestKind) or (FileLength(FTracePath) = LogBefore))
      and Ended(FProcess, 1000) then
    raise EDvardek.Create(dfResidentDied, 'Dvardek ended during the request', 0, ExitCodeNow);
end;
// guide-region-end

function TDvardekResident.ReadLogGained: TDvardekLines;
begin
  Result := DvardekReadLogGained(FTracePath, FLogOffset);
end;

// guide-region: end
// The end: release the mutex; Dvardek exits with 99 within about a second, or
// once the request it serves is answered.
function TDvardekResident.Stop: DWORD;
begin
  if not FStopped then
  begin
    FStopped := True;
    CloseHandle(FMutex);
    FMutex := 0;
    if not Ended(FProcess, FExitLimitMs) then
    begin
      TerminateProcess(FProcess, 1);
      Ended(FProcess, FExitLimitMs);
      raise EDvardek.Create(dfTimedOut, 'Dvardek did not end; ended by the owner', ERROR_TIMEOUT);
    end;
  end;
  Result := ExitCodeNow;
end;
// guide-region-end

// guide-region: oneshot
// {"EncPath":..,"DecPath":..,"ExitCode":true,"Trace":true,"TracePath":..}: the
// run ends with the answer as its exit code. No "Type": one-shot.
function DvardekRunOnce(const Exe, Source, Destination, TracePath: string; LimitMs: DWORD): DWORD;
var
  Json, ParamPath: string;
  Job: THandle;
  ProcessInfo: TProcessInformation;
begin
  Json := '{"EncPath":' + JsonString(Source) + JsonMember('DecPath', Destination) + ',"ExitCode":true';
  if TracePath <> '' then
    Json := Json + ',"Trace":true' + JsonMember('TracePath', AbsolutePath(TracePath));
  ParamPath := WriteParamFile(Json + '}');
  Job := 0;
  try
    StartInJob(Exe, ParamPath, Job, ProcessInfo);
    try
      if not Ended(ProcessInfo.hProcess, LimitMs) then
      begin
        TerminateProcess(ProcessInfo.hProcess, 1);
        Ended(ProcessInfo.hProcess, LimitMs);
        raise EDvardek.Create(dfTimedOut, 'Dvardek did not end in time; ended', ERROR_TIMEOUT,
          ExitCodeOf(ProcessInfo.hProcess));
      end;
      Result := ExitCodeOf(ProcessInfo.hProcess);
    finally
      CloseHandle(ProcessInfo.hProcess);
    end;
  finally
    if Job <> 0 then
      CloseHandle(Job);
    // Dvardek deletes the parameter file as soon as it has read it: one still
    // there was never read.
    DeleteFileW(PWideChar(ParamPath));
  end;
end;
// guide-region-end

end.
