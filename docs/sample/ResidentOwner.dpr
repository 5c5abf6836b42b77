{ A complete resident owner of Dvardek in Delphi.

    ResidentOwner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]

  It starts one resident Dvardek, has it decrypt each source to its
  destination, prints each outcome and why a file was not decrypted, and
  ends it. Exit code: 0 every file was decrypted, 1 some were not,
  2 Dvardek could not be started or was lost during the run.

  Builds as it is with Delphi 2009 or later (dcc32 or dcc64), and with Free
  Pascal 3.2 in Delphi mode (fpc -Mdelphi -Twin32 or -Twin64); 32-bit and
  64-bit owners alike. It declares the Win32 functions and records it needs
  whose declarations differ between compiler versions. }
program ResidentOwner;

{$APPTYPE CONSOLE}
{$IFDEF FPC}
  {$MODE DELPHI}
  {$MODESWITCH UNICODESTRINGS} // string is UTF-16, as in Delphi
{$ENDIF}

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
  DecryptRequestKind = 1;     // answered 10 or 0; the trace log says why
  ServedKindsRequestKind = 2; // no payload; the highest kind served, 0 before there was one
  DecryptWhyRequestKind = 3;  // the same payload as kind 1, answered with the reason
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

  // Every wait on Dvardek has a limit.
  WindowLimitMs = 30000;   // it appears within a second, but a slow or busy machine takes longer
  RequestLimitMs = 120000; // set it from your largest documents
  ExitLimitMs = 60000;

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
  JobObjectExtendedLimitInformation = 9;
  JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = $2000;
  CSIDL_LOCAL_APPDATA = $001C;
  CSIDL_FLAG_CREATE = $8000;
  BCRYPT_USE_SYSTEM_PREFERRED_RNG = 2;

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
function GetTickCount64: UInt64; stdcall; external 'kernel32.dll' name 'GetTickCount64';
function CommandLineToArgvW(lpCmdLine: PWideChar; out pNumArgs: Integer): Pointer; stdcall;
  external 'shell32.dll' name 'CommandLineToArgvW';
function SHGetFolderPathW(Owner: HWND; Csidl: Integer; Token: THandle; dwFlags: DWORD;
  pszPath: PWideChar): HRESULT; stdcall; external 'shell32.dll' name 'SHGetFolderPathW';
function BCryptGenRandom(hAlgorithm: Pointer; pbBuffer: PByte; cbBuffer, dwFlags: ULONG): LONG; stdcall;
  external 'bcrypt.dll' name 'BCryptGenRandom';
// guide-region-end

type
  TOutcome = (Decrypted, NotDecrypted, SessionLost);

var
  Mutex, Job, Process: THandle;
  ProcessId: DWORD;
  Window: HWND;
  Token, LogPath: string;
  DecryptKind: NativeUInt;

// Text out: UTF-16 to a console, UTF-8 to a file or pipe.
procedure Say(const Text: string);
var
  Line: string;
  Bytes: array of Byte;
  Mode, Written: DWORD;
  N: Integer;
begin
  Line := Text + #13#10;
  if GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), Mode) then
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), PWideChar(Line), Length(Line), Written, nil)
  else
  begin
    N := WideCharToMultiByte(CP_UTF8, 0, PWideChar(Line), Length(Line), nil, 0, nil, nil);
    SetLength(Bytes, N);
    WideCharToMultiByte(CP_UTF8, 0, PWideChar(Line), Length(Line), @Bytes[0], N, nil, nil);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Bytes[0], N, Written, nil);
  end;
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

function JsonMember(const Key, Value: string): string;
begin
  Result := JsonString(Key) + ':' + JsonString(Value);
end;

// The whole file in UTF-8 without byte-order mark, closed before Dvardek starts.
function WriteUtf8File(const Path, Text: string): Boolean;
var
  Bytes: array of Byte;
  N: Integer;
  F: THandle;
  Written: DWORD;
begin
  Result := False;
  N := WideCharToMultiByte(CP_UTF8, 0, PWideChar(Text), Length(Text), nil, 0, nil, nil);
  if N <= 0 then
    Exit;
  SetLength(Bytes, N);
  WideCharToMultiByte(CP_UTF8, 0, PWideChar(Text), Length(Text), @Bytes[0], N, nil, nil);
  F := CreateFileW(PWideChar(Path), GENERIC_WRITE, 0, nil, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
  if F = INVALID_HANDLE_VALUE then
    Exit;
  Result := WriteFile(F, Bytes[0], N, Written, nil) and (Written = DWORD(N));
  CloseHandle(F);
end;

// guide-region: read-log
// The trace log: its size, and its lines from a byte offset on. Dvardek opens,
// appends to and closes the log for each line: open it with read, write and
// delete sharing (fmShareDenyNone gives no delete sharing), or either side
// meets a sharing violation.
function OpenLog: THandle;
begin
  Result := CreateFileW(PWideChar(LogPath), GENERIC_READ, FILE_SHARE_READ or FILE_SHARE_WRITE or
    FILE_SHARE_DELETE, nil, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
end;

function LogSize: Int64;
var
  F: THandle;
  High: DWORD;
begin
  Result := 0;
  F := OpenLog;
  if F = INVALID_HANDLE_VALUE then
    Exit;
  Result := GetFileSize(F, @High);
  Result := Result or (Int64(High) shl 32);
  CloseHandle(F);
end;

function PrintLogFrom(From: Int64): Integer;
var
  F: THandle;
  Bytes: array of Byte;
  Text, Line: string;
  Read: DWORD;
  Size: Int64;
  High: Longint;
  N, At: Integer;
begin
  Result := 0;
  Size := LogSize;
  if Size <= From then
    Exit;
  F := OpenLog;
  if F = INVALID_HANDLE_VALUE then
    Exit;
  SetLength(Bytes, Size - From);
  High := Longint(From shr 32);
  SetFilePointer(F, Longint(From and $FFFFFFFF), @High, FILE_BEGIN);
  if not ReadFile(F, Bytes[0], Length(Bytes), Read, nil) then
    Read := 0;
  CloseHandle(F);
  N := MultiByteToWideChar(CP_UTF8, 0, @Bytes[0], Read, nil, 0);
  SetLength(Text, N);
  if N > 0 then
    MultiByteToWideChar(CP_UTF8, 0, @Bytes[0], Read, PWideChar(Text), N);
  // Lines are "[yyyy-mm-dd hh:nn:ss] message"#13#10; one still being written is left out.
  At := Pos(#13#10, Text);
  while At > 0 do
  begin
    Line := Copy(Text, 1, At - 1);
    Delete(Text, 1, At + 1);
    Say('    log: ' + Line);
    Inc(Result);
    At := Pos(#13#10, Text);
  end;
end;
// guide-region-end

function AnswerName(Answer: NativeUInt): string;
var
  I: Integer;
begin
  for I := Low(AnswerNames) to High(AnswerNames) do
    if AnswerNames[I].Value = Answer then
      Exit(AnswerNames[I].Name);
  Result := '(not an answer)';
end;

// 16 random bytes as 32 hexadecimal digits: a new token for every start.
function NewToken: string;
var
  Bytes: array[0..15] of Byte;
  I: Integer;
begin
  if BCryptGenRandom(nil, @Bytes[0], SizeOf(Bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG) <> 0 then
    raise Exception.Create('no random bytes');
  Result := '';
  for I := Low(Bytes) to High(Bytes) do
    Result := Result + IntToHex(Bytes[I], 2);
end;

// Why the start failed, printed; False.
function Fail(const Step: string): Boolean;
var
  Error: DWORD;
begin
  Error := GetLastError;
  Say('Dvardek could not be started: cannot ' + Step + ' (error ' + IntToStr(Error) + ')');
  Result := False;
end;

// guide-region: start
// Starts Dvardek resident: a mutex, a token, a parameter file, the process in a
// job object that ends it with this owner, and its window.
function Start(const Exe: string): Boolean;
var
  MutexName, Folder, ParamPath, CommandLine: string;
  Buffer: array[0..MAX_PATH] of WideChar;
  Limits: JOBOBJECT_EXTENDED_LIMIT_INFORMATION;
  StartupInfo: TStartupInfoW;
  ProcessInfo: TProcessInformation;
  Deadline: UInt64;
  W: HWND;
  Pid, Code: DWORD;
begin
  Result := False;
  // A name no other start uses, in this session; not inheritable (no security
  // attributes), kept open for as long as Dvardek should stay.
  MutexName := 'Local\DvardekSample-' + IntToStr(GetCurrentProcessId) + '-' + IntToStr(GetTickCount64);
  Mutex := CreateMutexW(nil, False, PWideChar(MutexName));
  if Mutex = 0 then
    Exit(Fail('create the mutex'));
  Token := NewToken;

  // The parameter file: UTF-8, in a folder of the user's local application
  // data (open to this user, the administrators and the system only: it holds
  // the token), under a name no other start uses.
  if SHGetFolderPathW(0, CSIDL_LOCAL_APPDATA or CSIDL_FLAG_CREATE, 0, 0, Buffer) <> S_OK then
    Exit(Fail('find the local application data'));
  Folder := string(PWideChar(@Buffer[0])) + '\DvardekSample\';
  CreateDirectoryW(PWideChar(Folder), nil);
  ParamPath := Folder + 'fsd-' + IntToStr(GetCurrentProcessId) + '-' + IntToStr(GetTickCount64) + '.json';
  if not WriteUtf8File(ParamPath, '{"Type":1,"Trace":true,' + JsonMember('OwnerX', MutexName) + ',' +
      JsonMember('RequestToken', Token) + ',' + JsonMember('TracePath', LogPath) + '}') then
    Exit(Fail('write the parameter file'));

  // Started suspended and put in a job object that ends it when the last
  // handle to the job closes, which happens when this owner ends in any way: a
  // Dvardek stuck inside the library never sees its mutex go.
  Job := CreateJobObjectW(nil, nil);
  FillChar(Limits, SizeOf(Limits), 0);
  Limits.BasicLimitInformation.LimitFlags := JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (Job = 0) or not SetInformationJobObject(Job, JobObjectExtendedLimitInformation, @Limits,
      SizeOf(Limits)) then
    Exit(Fail('make the job object'));
  CommandLine := '"' + Exe + '" /p "' + ParamPath + '"';
  UniqueString(CommandLine); // CreateProcessW may write to it
  FillChar(StartupInfo, SizeOf(StartupInfo), 0);
  StartupInfo.cb := SizeOf(StartupInfo);
  if not CreateProcessW(PWideChar(Exe), PWideChar(CommandLine), nil, nil, False, CREATE_SUSPENDED, nil, nil,
      StartupInfo, ProcessInfo) then
  begin
    Fail('start it');
    DeleteFileW(PWideChar(ParamPath));
    Exit;
  end;
  if not AssignProcessToJobObject(Job, ProcessInfo.hProcess) then // Windows 7: this owner is in a job of its own
    Say('warning: Dvardek is not in a job object (error ' + IntToStr(GetLastError) +
      '): it may outlive this owner');
  ResumeThread(ProcessInfo.hThread);
  CloseHandle(ProcessInfo.hThread);
  Process := ProcessInfo.hProcess;
  ProcessId := ProcessInfo.dwProcessId;

  // Only the window of the process started here: the names are public, and a
  // look-alike window would receive the token with the first request.
  Deadline := GetTickCount64 + WindowLimitMs;
  while (Window = 0) and (WaitForSingleObject(Process, 0) <> WAIT_OBJECT_0) and (GetTickCount64 < Deadline) do
  begin
    W := FindWindowExW(0, 0, RequestWindowClass, RequestWindowText);
    while (W <> 0) and (Window = 0) do
    begin
      Pid := 0;
      GetWindowThreadProcessId(W, @Pid);
      if Pid = ProcessId then
        Window := W;
      W := FindWindowExW(0, W, RequestWindowClass, RequestWindowText);
    end;
    if Window = 0 then
      Sleep(10);
  end;
  Result := Window <> 0;
  if not Result then
  begin
    DeleteFileW(PWideChar(ParamPath)); // still there when Dvardek never read it
    Code := 0;
    GetExitCodeProcess(Process, Code);
    if Code = STILL_ACTIVE then
      Say('Dvardek could not be started: no request window within ' + IntToStr(WindowLimitMs) + ' ms')
    else
      Say('Dvardek could not be started: it ended with exit code ' + IntToStr(Code) +
        ' before its window appeared');
    PrintLogFrom(0);
  end;
end;
// guide-region-end

// guide-region: send
// One WM_COPYDATA message; False when it got no answer.
function Send(Kind: NativeUInt; const Json: string; out Answer: NativeUInt; out Error: DWORD): Boolean;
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
  Result := SendMessageTimeoutW(Window, WM_COPYDATA, 0, LPARAM(@Data), SMTO_NORMAL or SMTO_ERRORONEXIT,
    RequestLimitMs, @Answer) <> 0;
  if Result then
    Error := 0
  else
    Error := GetLastError;
end;
// guide-region-end

// Whether Dvardek has ended, waiting up to LimitMs for a process on its way out.
function Ended(LimitMs: DWORD; out Code: DWORD): Boolean;
begin
  Code := 0;
  Result := WaitForSingleObject(Process, LimitMs) = WAIT_OBJECT_0;
  if Result then
    GetExitCodeProcess(Process, Code);
end;

// guide-region: decrypt
// One file: its outcome, printed with the reason.
function Decrypt(const Source, Destination: string): TOutcome;
var
  Before: Int64;
  Answer: NativeUInt;
  Error, Code: DWORD;
begin
  Before := LogSize; // a failed request's line is appended after this
  DeleteFileW(PWideChar(Destination)); // the library's overwrite flag is off: an old copy fails the request
  if not Send(DecryptKind, '{' + JsonMember('EncPath', Source) + ',' + JsonMember('DecPath', Destination) + ',' +
      JsonMember('Token', Token) + '}', Answer, Error) then
  begin
    if Ended(1000, Code) then
      Say(Source + ': Dvardek ended during the request, exit code 0x' + IntToHex(Code, 8))
    else if Error = ERROR_TIMEOUT then
    begin
      // Still running inside Dvardek: the outcome is unknown. End it, and
      // delete what may be a partial copy.
      TerminateProcess(Process, 1);
      WaitForSingleObject(Process, ExitLimitMs);
      DeleteFileW(PWideChar(Destination));
      Say(Source + ': no answer within ' + IntToStr(RequestLimitMs) + ' ms; Dvardek ended');
    end
    else
      Say(Source + ': not sent (error ' + IntToStr(Error) + ')');
    PrintLogFrom(Before);
    Exit(SessionLost);
  end;
  if Answer = RequestDecrypted then
  begin
    Say(Source + ': decrypted');
    Exit(Decrypted);
  end;
  Say(Source + ': not decrypted: ' + AnswerName(Answer));
  // One line gives the reason. 0 and no line: Dvardek may have ended inside
  // the request (a stack overflow in the library). Is it still alive?
  if (PrintLogFrom(Before) = 0) and (Answer = RequestFailed) and Ended(1000, Code) then
  begin
    Say(Source + ': Dvardek ended during the request, exit code 0x' + IntToHex(Code, 8));
    Exit(SessionLost);
  end;
  Result := NotDecrypted;
end;
// guide-region-end

type
  TArgs = array[0..16383] of PWideChar; // a command line holds at most 32767 characters

var
  Args: ^TArgs;
  ArgCount, I, Failed: Integer;
  Kinds: NativeUInt;
  Error, Code: DWORD;
  Outcome: TOutcome;

begin
  // The command line as UTF-16: ParamStr can lose characters in some compilers.
  Args := CommandLineToArgvW(GetCommandLineW, ArgCount);
  if (Args = nil) or (ArgCount < 5) or (ArgCount mod 2 = 0) then
  begin
    Say('usage: ResidentOwner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]');
    ExitCode := 2;
    Exit;
  end;
  LogPath := Args^[2];
  try
    if not Start(Args^[1]) then
    begin
      if Process <> 0 then
        TerminateProcess(Process, 1);
      ExitCode := 2;
      Exit;
    end;
  except
    on E: Exception do
    begin
      Say('Dvardek could not be started: ' + E.Message);
      ExitCode := 2;
      Exit;
    end;
  end;

  // guide-region: served-kinds
  // Asked once: kind 3 answers with the reason; a Dvardek that predates it
  // answers 0 here, and then kind 1 (10 or 0, the trace log says why).
  if not Send(ServedKindsRequestKind, '', Kinds, Error) then
    Kinds := 0;
  if Kinds >= DecryptWhyRequestKind then
    DecryptKind := DecryptWhyRequestKind
  else
    DecryptKind := DecryptRequestKind;
  // guide-region-end
  Say('request kind ' + IntToStr(DecryptKind) + ' (Dvardek serves kinds up to ' + IntToStr(Kinds) + ')');

  Failed := 0;
  I := 3;
  while I + 1 < ArgCount do
  begin
    Outcome := Decrypt(Args^[I], Args^[I + 1]);
    if Outcome <> Decrypted then
      Inc(Failed);
    if Outcome = SessionLost then
      Break;
    Inc(I, 2);
  end;

  // guide-region: end
  // The end: close the mutex; Dvardek exits with 99 within about a second.
  CloseHandle(Mutex);
  if not Ended(ExitLimitMs, Code) then
  begin
    TerminateProcess(Process, 1);
    Say('Dvardek did not end; ended by the owner');
  end
  else
    Say('Dvardek ended with exit code ' + IntToStr(Code));
  CloseHandle(Process);
  CloseHandle(Job);
  // guide-region-end
  LocalFree(HLOCAL(Args));
  if I + 1 < ArgCount then
    ExitCode := 2
  else if Failed > 0 then
    ExitCode := 1
  else
    ExitCode := 0;
end.
